// The demo art tool's commands: each source file registers the commands it
// makes with a static DemoArtCommand, and the tool runs one by its name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DemoArtCommand {
  // name: the command word; usage: its arguments; run: the arguments after the
  // command word, returns the process exit code.
  DemoArtCommand(const char* name, const char* usage, int (*run)(const std::vector<std::string>& args));
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

// Writes width x height RGBA pixels as a picture of the file name's type
// (".png", ".bmp", ".tga" uncompressed from the top row, ".dds" uncompressed
// A8R8G8B8; anything else, such as ".hotspot", as PNG); false
// with a message on stderr on failure.
bool WritePicture(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
