// tpk: makes, lists and extracts pack files.
//   tpk create PACK FOLDER    a new pack holding the folder's tree
//   tpk list PACK             one line per entry: size and path, "-" for folders
//   tpk extract PACK FOLDER   writes the pack's tree into the folder
#include <cstdio>
#include <cstring>
#include <exception>

#include "tpkLib.h"

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  const bool two = std::strcmp(command, "create") == 0 || std::strcmp(command, "extract") == 0;
  if (!((two && argc == 4) || (std::strcmp(command, "list") == 0 && argc == 3))) {
    std::fprintf(stderr, "usage: tpk create PACK FOLDER | tpk list PACK | tpk extract PACK FOLDER\n");
    return 2;
  }
  try {
    if (std::strcmp(command, "create") == 0) {
      Tpk::CreatePackFile(argv[2], argv[3]);
    } else if (std::strcmp(command, "extract") == 0) {
      Tpk::ExtractPackFile(argv[2], argv[3]);
    } else {
      for (const std::string& line : Tpk::ListPackFile(argv[2])) std::printf("%s\n", line.c_str());
    }
  } catch (const QTK::Exception& e) {
    std::fprintf(stderr, "tpk: %s: %s\n", argv[2], e.What().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tpk: %s: %s\n", argv[2], e.what());
    return 1;
  }
  return 0;
}
