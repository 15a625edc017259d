// Arbitrary bytes as an image file: the info, the DDS reader, the header summary
// and the picture decoders must refuse what they cannot read without touching memory they do
// not own, and what they read must be consistent: every level decodes, and a
// DDS image written again reads back identical.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/image/ImageDds.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"
#include "vnx/device/tex/txDDSReader.h"

using namespace Platform::Image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageInfo info;
  const bool haveInfo = GetImageInfo(data, size, info);
  Image image;
  // Large pictures decode correctly but slowly; the fuzzer looks at small ones.
  if (haveInfo && uint64_t(info.width) * info.height <= (1u << 20)) {
    if (DecodeImageFile(data, size, image)) {
      if (image.width != info.width || image.height != info.height || image.levels != info.levels) abort();
      std::vector<uint8_t> rgba;
      for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.levels; ++level)
          if (!LevelToRgba(image, face, level, rgba)) abort();
    }
  }
  Image dds;
  if (DecodeDds(data, size, dds)) {
    if (!haveInfo) abort();
    std::vector<uint8_t> file;
    if (EncodeDds(dds, file)) {
      Image again;
      if (!DecodeDds(file.data(), file.size(), again) || again.data != dds.data) abort();
    } else if (dds.format != kPixDXT2 && dds.format != kPixDXT4) {
      abort();
    }
  }
  // The renderer's header summary reads the same bytes; it needs a whole header.
  DdsHeader header;
  VNX::DDSHeaderInfo summary;
  const bool haveHeader = ReadDdsHeader(data, size, header);
  if (haveHeader != VNX::ParseDDSHeader(data, &summary, size)) abort();
  if (haveHeader) {
    if (summary.width != header.width || summary.format != VNX::GetDDSFormat(header)) abort();
    (void)VNX::CompleteDDSHeaderInfo(summary, summary.format);
  }
  return 0;
}
