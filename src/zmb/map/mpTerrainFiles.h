// Reading and writing one terrain layer file: a file whose size is the layer's
// is raw; any other is a paged LZIS block whose content is the layer. Writers
// compress with pages of 32768 bytes at coder level 2.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

// Reads the layer into the buffer. A file that cannot be opened raises the file
// system's error; a file that is neither the layer's size nor an LZIS block of
// at least that size throws ExTerrain naming the file, leaving the buffer as it was.
void LoadLayerFile(const char* path, void* buffer, QTK::u32 size);
void SaveCompressedFile(const char* path, QTK::u32 size, const void* buffer);
void SaveRawFile(const char* path, const void* buffer, QTK::u32 size);

// The terrain-type table as terrain.ini sees it: the number of slots and the
// name each slot shows (through the type remap). The table installs it when it
// is built; without one no name is known, so the base layer reads as 0 and is
// written as an empty name.
struct TerrainTypeNames {
  QTK::i32 (*count)() = nullptr;
  const char* (*name)(QTK::i32 slot) = nullptr;
};
void SetTerrainTypeNames(const TerrainTypeNames& names);

}  // namespace ZMB
