// The image and text caches: the entries commands name by index, found or
// created on first use, and the size and nine-slice questions about images.
#include <stb_image.h>

#include <cstdlib>
#include <new>

#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "vnx/device/tex/txDDSReader.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX::UIL {

using Detail::GetLock;
using Detail::GetState;
using QTK::Box;
using QTK::Point;
using Scoped = QTK::CriticalSection::Scoped;

namespace {

// Width and height of an image file: from the decoder, else from a DDS header.
bool SizeImage(const std::vector<u8>& bytes, i32& width, i32& height) {
  // The image is decoded in full just to learn its size, and the pixels are dropped at once; the
  // entry keeps the file's bytes instead.
  int w = 0, h = 0, components = 0;
  if (stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &components, 0)) {
    stbi_image_free(pixels);
    width = w;
    height = h;
    return true;
  }
  DDSHeaderInfo info;
  // The length is checked first so that a short file is never parsed as a header.
  if (bytes.size() >= Platform::Image::kDdsHeaderBytes && ParseDDSHeader(bytes.data(), &info, bytes.size())) {
    width = i32(info.width);
    height = i32(info.height);
    return true;
  }
  return false;
}

}  // namespace

void LoadFileBytes(const char* name, std::vector<u8>& out) {
  out.clear();
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(name, QTK::FS::fRead | QTK::FS::fShareRead);
  try {
    out.resize(block->GetSize());
  } catch (const std::bad_alloc&) {
    // Running out of memory looks like an empty file to the callers, which then treat it as an
    // image that does not decode.
    out.clear();
    return;
  }
  if (!out.empty()) block->Read(0, out.data(), u32(out.size()));
}

// Returns the index of the image's entry, or -1 when the file is missing or its size cannot be
// read. The name is the map key as it stands; the callers shown here pass it in lower case.
i32 GetImageEntry(const std::string& name) {
  Detail::State& s = GetState();
  {
    Scoped lock(GetLock());
    auto it = s.imageMap.find(name);
    if (it != s.imageMap.end()) return it->second;
  }
  // A missing file is not remembered: a later call looks again.
  if (!QTK::FS::Exists(name.c_str())) return -1;
  std::vector<u8> bytes;
  LoadFileBytes(name.c_str(), bytes);
  i32 width = 0, height = 0;
  if (!SizeImage(bytes, width, height)) return -1;
  Scoped lock(GetLock());
  // The index is the entry's position, so entries may only be appended: moving one would redirect
  // the commands already queued.
  const i32 index = i32(s.images.size());
  ImageEntry entry;
  entry.name = name;
  entry.width = width;
  entry.height = height;
  entry.fileData = std::move(bytes);
  s.images.push_back(std::move(entry));
  s.imageMap[name] = index;
  return index;
}

i32 LookupImage(const char* name) {
  Scoped lock(GetLock());
  // GetImageEntry locks again inside this lock, which relies on the lock allowing nesting.
  return GetImageEntry(QTK::ToLower(name ? name : ""));
}

Box MeasureImage(const char* name) {
  const i32 index = GetImageEntry(QTK::ToLower(name ? name : ""));
  Scoped lock(GetLock());
  if (index < 0) return Box();
  const ImageEntry& e = GetState().images[size_t(index)];
  return Box(Point(0, 0), Point(e.width, e.height));
}

bool IsImageCached(const char* name) {
  Scoped lock(GetLock());
  return GetState().imageMap.count(QTK::ToLower(name ? name : "")) != 0;
}

Box GetCenterRectangle(const char* name) {
  Scoped lock(GetLock());
  Detail::State& s = GetState();
  // The name is the key exactly as given, without the lower-casing used for the image map.
  const std::string key = name ? name : "";
  auto it = s.centres.find(key);
  if (it != s.centres.end()) return it->second;
  std::vector<u8> bytes;
  LoadFileBytes(key.c_str(), bytes);
  int w = 0, h = 0, components = 0;
  stbi_uc* pixels = bytes.empty() ? nullptr
                                  : stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &components, 4);
  // An image that does not decode has no centre: the whole image is drawn as one.
  if (!pixels) return Box(Point(0, 0), Point(-1, -1));
  // Any pixel that is not pure black counts as a marker, whatever its alpha. Decoding to four
  // components fixes the step of 4 bytes.
  auto marker = [&](int x, int y) {
    const stbi_uc* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
    return p[0] != 0 || p[1] != 0 || p[2] != 0;
  };
  // The first marker and the one after it, along the top row and the left column.
  i32 x0 = 0, x1 = w - 1, y0 = 0, y1 = h - 1;
  // In a row 10 wide with markers at 3 and 6, x0 becomes 3 and x1 becomes 6. With the marker at 3
  // alone x1 stays 9, and with none the span is 0 to 9.
  int x = 0;
  while (x < w && !marker(x, 0)) ++x;
  if (x < w) {
    x0 = x;
    for (++x; x < w && !marker(x, 0);) ++x;
    if (x < w) x1 = x;
  }
  // The corner pixel belongs to both scans: if it is a marker, x0 and y0 are both 0.
  int y = 0;
  while (y < h && !marker(0, y)) ++y;
  if (y < h) {
    y0 = y;
    for (++y; y < h && !marker(0, y);) ++y;
    if (y < h) y1 = y;
  }
  stbi_image_free(pixels);
  const Box box(Point(x0, y0), Point(x1, y1));
  s.centres[key] = box;
  return box;
}

// Everything that changes the rendered picture goes into the key. "Hi" outlined by 1 and 2 becomes
// "Hi@font_1_2_o"; the last letter keeps it apart from a shadow with the same offsets. Plain text
// ignores a and b.
std::string MakeTextKey(const std::string& text, const std::string& font, i32 mode, i32 a, i32 b) {
  std::string key = text + "@" + font;
  if (mode != kPlainText) {
    key += "_" + std::to_string(a) + "_" + std::to_string(b) + "_";
    if (mode == kOutlineText) key += "o";
    if (mode == kShadowText) key += "s";
  }
  return key;
}

// Takes no lock itself, so the caller must hold the UIL lock. Empty text gets no entry and returns
// -1, which QueueTextStrip skips.
i32 GetTextEntry(const std::string& text, const std::string& font, i32 mode, i32 a, i32 b) {
  if (text.empty()) return -1;
  Detail::State& s = GetState();
  const std::string key = MakeTextKey(text, font, mode, a, b);
  auto it = s.textMap.find(key);
  if (it != s.textMap.end()) return it->second;
  const i32 index = i32(s.texts.size());
  s.texts.emplace_back();
  s.textMap[key] = index;
  TextEntry& e = s.texts.back();
  e.text = text;
  e.font = font;
  Box box;
  i32 overhang = 0;
  if (IFontFace* face = GetFontFace(font)) face->Measure(box, text.c_str(), &overhang);
  if (mode == kOutlineText) {
    // An outline grows the text on both sides, a shadow on one: an offset of -2 adds 4 here but 2
    // for a shadow. The sign only gives a direction, hence the absolute value.
    box.max.x += std::abs(2 * a);
    box.max.y += std::abs(2 * b);
  } else if (mode == kShadowText) {
    box.max.x += std::abs(a);
    box.max.y += std::abs(b);
  }
  // The overhang counts for the room the picture needs but not for layout: a measured 40 with an
  // overhang of 3 gives a layout width of 41 and a width of 44.
  e.layoutWidth = box.max.x + 1;
  e.width = e.layoutWidth + overhang;
  e.height = box.max.y + 1;
  return index;
}

}  // namespace VNX::UIL
