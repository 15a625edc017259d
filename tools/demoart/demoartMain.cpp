// The demo art tool: `demoart <command> <arguments>`; without a command it lists them.
#include <cstdio>
#include <fstream>

#include "demoart.h"
#include "platform/image/ImageFile.h"

namespace {

std::vector<const DemoArtCommand*>& Commands() {
  static std::vector<const DemoArtCommand*> commands;
  return commands;
}

}  // namespace

DemoArtCommand::DemoArtCommand(const char* n, const char* u, int (*r)(const std::vector<std::string>&))
    : name(n), usage(u), run(r) {
  Commands().push_back(this);
}

namespace {

// An uncompressed 32-bit TGA whose rows run from the top (descriptor bit 5), so
// that no reader has to guess the row order.
std::vector<uint8_t> TopDownTga(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = uint8_t(width), out[13] = uint8_t(width >> 8);
  out[14] = uint8_t(height), out[15] = uint8_t(height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // 8 alpha bits, top-left origin
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
    out.insert(out.end(), bgra, bgra + 4);
  }
  return out;
}

}  // namespace

bool WritePicture(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  using Platform::Image::FileType;
  FileType type = Platform::Image::FileTypeFromName(path);
  if (type == FileType::kUnknown || type == FileType::kJpg) type = FileType::kPng;
  std::vector<uint8_t> bytes;
  if (type == FileType::kDds) {
    // Uncompressed A8R8G8B8, one level: the texture loader makes the mips.
    Platform::Image::Image image;
    image.format = 21;  // A8R8G8B8
    image.width = width;
    image.height = height;
    image.levels = 1;
    image.data.resize(1);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
      image.data[0].insert(image.data[0].end(), bgra, bgra + 4);
    }
    if (!Platform::Image::EncodeDds(image, bytes)) {
      std::fprintf(stderr, "demoart: cannot encode %s\n", path.c_str());
      return false;
    }
  } else if (type == FileType::kTga) {
    bytes = TopDownTga(rgba, width, height);
  } else if (!Platform::Image::EncodeImageFile(type, rgba.data(), width, height, bytes)) {
    std::fprintf(stderr, "demoart: cannot encode %s\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "demoart: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string word = argv[1];
    for (const DemoArtCommand* c : Commands())
      if (word == c->name) return c->run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "usage: demoart <command> <arguments>\n");
  for (const DemoArtCommand* c : Commands()) std::fprintf(stderr, "  demoart %s %s\n", c->name, c->usage);
  return 2;
}
