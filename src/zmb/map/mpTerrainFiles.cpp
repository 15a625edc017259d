// The terrain's layer files, terrain.ini, the RAW heightmap import and the
// terrain's save-game section.
#include "zmb/map/mpTerrainFiles.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/memAlloc.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::Box;
using QTK::i32;
using QTK::IBlock;
using QTK::Point;
using QTK::RCPtr;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// Both hooks stay null until SetTerrainTypeNames runs, so the two lookups below test them before
// calling.
TerrainTypeNames g_typeNames;

// The format must hold exactly one %s. snprintf cuts the result at 1023 characters, so a very long
// path shortens the message.
std::string Format(const char* format, const char* path) {
  char text[1024];
  std::snprintf(text, sizeof(text), format, path);
  return text;
}

// Everything before the path's last '/', followed by "/terrain.ini".
std::string IniPathBeside(const char* layerPath) {
  const char* slash = std::strrchr(layerPath, '/');
  // A bare file name has no directory part, so the ini is looked up relative to the current
  // directory. With a slash, "maps/a/ground.lay" gives "maps/a/terrain.ini".
  if (!slash) return "terrain.ini";
  return std::string(layerPath, slash) + "/terrain.ini";
}

// A missing table, a slot outside 0 to count - 1 and a null name each give an empty string, so
// SaveHeightsAndIni has a valid string to write in every case.
const char* BaseLayerName(i32 baseLayer) {
  if (!g_typeNames.count || !g_typeNames.name) return "";
  if (baseLayer < 0 || baseLayer >= g_typeNames.count()) return "";
  const char* name = g_typeNames.name(baseLayer);
  return name ? name : "";
}

// The match ignores case, and the loop runs to the end, so the last of several equal names wins:
// with slots "grass", "Sand", "sand", the name "SAND" gives 2. No match gives 0, the same as a
// match on slot 0.
i32 FindBaseLayer(const char* name) {
  i32 found = 0;
  if (!name || !g_typeNames.count || !g_typeNames.name) return found;
  const i32 n = g_typeNames.count();
  for (i32 i = 0; i < n; ++i) {
    const char* slot = g_typeNames.name(i);
    if (slot && strcasecmp(slot, name) == 0) found = i;
  }
  return found;
}

}  // namespace

void SetTerrainTypeNames(const TerrainTypeNames& names) { g_typeNames = names; }

// The layer is first read into a scratch vector and copied out in the last step, so a throw on the
// way never leaves the caller's buffer half filled. The buffer must hold at least size bytes.
void LoadLayerFile(const char* path, void* buffer, u32 size) {
  RCPtr<IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead);
  std::vector<u8> read(size);
  // The size is the whole test for a raw file; the content is not looked at.
  if (block->GetSize() == size) {
    block->Read(0, read.data(), size);
  } else {
    try {
      RCPtr<IBlock> decoded = QTK::OpenLZISBlock(block);
      // A decoded block longer than the layer is accepted, and its first size bytes are used. A
      // shorter one is refused, since the rest of the layer would be left without data.
      if (decoded->GetSize() < size) {
        char text[1200];
        std::snprintf(text, sizeof(text), "terrain layer %s: %u bytes where %u are needed", path,
                      decoded->GetSize(), size);
        QTK_THROW(ExTerrain(text));
      }
      decoded->Read(0, read.data(), size);
    } catch (const ExTerrain&) {
      // Passed on as it is, so the message with the two byte counts is the one the caller sees.
      throw;
    } catch (const QTK::Exception& e) {
      QTK_THROW(ExTerrain("terrain layer " + std::string(path) + ": neither the layer's size nor a compressed layer (" +
                          e.What() + ")"));
    }
  }
  std::memcpy(buffer, read.data(), size);
}

void SaveCompressedFile(const char* path, u32 size, const void* buffer) {
  using namespace QTK::FS;
  RCPtr<IBlock> file =
      QTK::FS::Open(path, fRead | fWrite | fCreate | fTruncate | fShareRead | fShareWrite);
  RCPtr<IBlock> block = QTK::CreateLZISBlock(file, 32768, 2);
  // The size set here is that of the uncompressed layer. LoadLayerFile compares it with the bytes
  // it needs when it opens the block again.
  block->SetSize(size);
  block->Write(0, buffer, size);
  block->Flush();
}

// The file gets exactly size bytes and no header, which is how LoadLayerFile recognises a raw
// layer.
void SaveRawFile(const char* path, const void* buffer, u32 size) {
  using namespace QTK::FS;
  RCPtr<IBlock> file = QTK::FS::Open(path, fRead | fWrite | fCreate | fTruncate);
  file->SetSize(size);
  file->Write(0, buffer, size);
  file->Flush();
}

// Sizes and buffers move together, so each terrain's dimensions still describe its own arrays. The
// changed regions, waterBodyHeight and baseLayer are not swapped; Load copies those itself. A new
// layer or size field has to be added here, or a load would drop it.
void Terrain::SwapLayers(Terrain& o) {
  std::swap(width, o.width);
  std::swap(height, o.height);
  std::swap(typesX, o.typesX);
  std::swap(typesY, o.typesY);
  std::swap(passX, o.passX);
  std::swap(passY, o.passY);
  std::swap(grassX, o.grassX);
  std::swap(grassY, o.grassY);
  std::swap(mapWidth, o.mapWidth);
  std::swap(mapHeight, o.mapHeight);
  std::swap(ground, o.ground);
  std::swap(visible, o.visible);
  std::swap(water, o.water);
  std::swap(baseTypes, o.baseTypes);
  std::swap(types, o.types);
  std::swap(grass, o.grass);
  std::swap(pass, o.pass);
}

void Terrain::LoadIni(const char* layerPath, i32& w, i32& h, bool& xored) {
  w = 513;
  h = 513;
  xored = false;
  const std::string iniPath = IniPathBeside(layerPath);
  RCPtr<QTK::IIni> ini;
  try {
    ini = QTK::LoadIni(iniPath.c_str());
  } catch (const QTK::FS::Exception&) {
    return;  // no terrain.ini: the defaults stand
  }
  if (!ini) return;
  const i32 iw = ini->GetInt("Size", "Width"), ih = ini->GetInt("Size", "Height");
  // The two sides are taken as a pair: if either is zero or negative, both stay at 513. A width of
  // 257 with a height of 0 therefore gives 513 x 513.
  if (iw > 0 && ih > 0) {
    if (iw < kMinVertices || iw > kMaxVertices || ih < kMinVertices || ih > kMaxVertices) {
      char text[1200];
      std::snprintf(text, sizeof(text), "%s: terrain size %d x %d, each side must have 2 to 2048 vertices",
                    iniPath.c_str(), iw, ih);
      QTK_THROW(ExTerrain(text));
    }
    w = iw;
    h = ih;
  }
  xored = ini->GetInt("VisibleHeight", "XORed") != 0;
  // Reached only when an ini was read. Without one, baseLayer keeps the value it had before the
  // call.
  baseLayer = FindBaseLayer(ini->GetString("Textures", "BaseLayer"));
}

void Terrain::Load(const char* groundPath, const char* visiblePath, const char* waterPath, const char* typePath,
                   const char* roadPath) {
  // Everything is read into a fresh terrain that replaces this one's layers
  // only when the whole load succeeded.
  Terrain fresh;
  // The regions already marked as changed go along and are copied back at the end, so marks still
  // waiting to be handled are not lost by the load.
  fresh.changedHeights = changedHeights;
  fresh.changedTypes = changedTypes;
  fresh.changedPass = changedPass;
  fresh.baseLayer = baseLayer;
  i32 w = 0, h = 0;
  bool xored = false;
  // The ini beside the visible file sets the size, so it comes before Allocate, and Allocate comes
  // before the layer reads, which take their byte counts and buffers from it.
  fresh.LoadIni(visiblePath, w, h, xored);
  fresh.Allocate(w, h);
  Grass::BuildClassList();
  // The ground has to be in place before the visible layer, because an XORed visible file is
  // decoded against it.
  LoadLayerFile(groundPath, fresh.ground, static_cast<u32>(fresh.HeightLayerBytes()));
  fresh.MarkHeightsChanged(fresh.GetMapBox());
  // A realm without its own drawn heights names the ground file twice: no XOR.
  if (strcasecmp(visiblePath, groundPath) == 0) xored = false;
  fresh.LoadHeightMap(visiblePath, xored, true);
  fresh.LoadWaterHeightMap(waterPath);
  fresh.LoadTypeMap(typePath);
  fresh.LoadRoadMap(roadPath);
  fresh.RefreshPass(fresh.GetMapBox());
  fresh.MarkPassChanged(fresh.GetMapBox());

  SwapLayers(fresh);
  // SwapLayers leaves these fields alone, so they are copied one by one after the swap.
  changedHeights = fresh.changedHeights;
  changedTypes = fresh.changedTypes;
  changedPass = fresh.changedPass;
  waterBodyHeight = fresh.waterBodyHeight;
  baseLayer = fresh.baseLayer;
}

// The xored flag counts only for the visible layer; the ground is stored as plain heights.
void Terrain::LoadHeightMap(const char* path, bool xored, bool visibleLayer) {
  const u32 bytes = static_cast<u32>(HeightLayerBytes());
  if (!visibleLayer) {
    LoadLayerFile(path, ground, bytes);
  } else if (!xored) {
    LoadLayerFile(path, visible, bytes);
  } else {
    std::vector<u16> file(HeightLayerBytes() / 2);
    LoadLayerFile(path, file.data(), bytes);
    // XOR undoes itself, so this reverses the step in SaveHeightsAndIni. Ground 1000 and visible
    // 1004 are stored as 4, and 1000 ^ 4 gives 1004 again; equal heights are stored as 0.
    for (size_t v = 0; v < file.size(); ++v) visible[v] = static_cast<u16>(ground[v] ^ file[v]);
  }
  MarkHeightsChanged(GetMapBox());
}

void Terrain::LoadWaterHeightMap(const char* path) {
  LoadLayerFile(path, water, static_cast<u32>(HeightLayerBytes()));
  MarkHeightsChanged(GetMapBox());
}

void Terrain::LoadTypeMap(const char* path) {
  LoadLayerFile(path, baseTypes, static_cast<u32>(TypeLayerBytes()));
  // The working types start as a copy of the base types. SaveTypeMap writes baseTypes, so a change
  // made only in types does not reach the type file.
  std::memcpy(types, baseTypes, TypeLayerBytes());
  MarkTypesChanged(GetMapBox());
}

void Terrain::LoadRoadMap(const char* path) {
  LoadLayerFile(path, pass, static_cast<u32>(PassLayerBytes()));
  MarkPassChanged(GetMapBox());
}

// Writes the height layer, then a terrain.ini beside it with the size and XOR flag that LoadIni
// needs to read it back. With xored set, the file holds the difference between ground and visible;
// otherwise it holds the ground heights.
void Terrain::SaveHeightsAndIni(const char* path, bool xored) {
  const size_t vertices = HeightLayerBytes() / 2;
  if (xored) {
    std::vector<u16> layer(vertices);
    for (size_t v = 0; v < vertices; ++v) layer[v] = static_cast<u16>(ground[v] ^ visible[v]);
    SaveCompressedFile(path, static_cast<u32>(HeightLayerBytes()), layer.data());
  } else {
    SaveCompressedFile(path, static_cast<u32>(HeightLayerBytes()), ground);
  }
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  char number[16];
  std::snprintf(number, sizeof(number), "%d", width);
  ini->SetString("Size", "Width", number);
  std::snprintf(number, sizeof(number), "%d", height);
  ini->SetString("Size", "Height", number);
  std::snprintf(number, sizeof(number), "%d", xored ? 1 : 0);
  ini->SetString("VisibleHeight", "XORed", number);
  ini->SetString("Textures", "BaseLayer", BaseLayerName(baseLayer));
  bool saved = false;
  try {
    saved = ini->SaveFile(IniPathBeside(path).c_str());
  } catch (const QTK::Exception&) {
    saved = false;
  }
  // A failed ini save is only logged, and the caller gets no error. The height file has already
  // been written by then.
  if (!saved) QTK_LOG(QTK::g_dcDebug, "%s(%d): Failed to save terrain.ini", __FILE__, __LINE__);
}

void Terrain::SaveHeightMap(const char* path, bool visibleLayer) {
  SaveRawFile(path, visibleLayer ? visible : ground, static_cast<u32>(HeightLayerBytes()));
}

void Terrain::SaveWaterHeightMap(const char* path) {
  SaveCompressedFile(path, static_cast<u32>(HeightLayerBytes()), water);
}

void Terrain::SaveTypeMap(const char* path) {
  SaveCompressedFile(path, static_cast<u32>(TypeLayerBytes()), baseTypes);
}

void Terrain::SaveRoadMap(const char* path) { SaveCompressedFile(path, static_cast<u32>(PassLayerBytes()), pass); }

// The image has one pixel per cell, so it is one smaller than the vertex grid on each side. A 513
// x 513 terrain needs 512 x 512 pixels: 262144 bytes at 8 bits or 524288 at 16.
void Terrain::ImportRaw(const char* path, u16 lowest, u16 highest) {
  RCPtr<IBlock> block;
  try {
    block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead);
  } catch (const QTK::FS::Exception&) {
    QTK_THROW(ExTerrain(Format("Failed to open file %s", path)));
  }
  const u32 size = block->GetSize();
  const i32 cw = width - 1, ch = height - 1;
  const u32 n = static_cast<u32>(cw) * static_cast<u32>(ch);
  if (size != n && size != 2 * n) {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "Error importing %s: incorrect file size, must be %d x %d pixels - this is %d bytes (8-bit, "
                  "single channel RAW) or %d bytes (16-bit, single channel RAW)",
                  path, cw, ch, static_cast<i32>(n), static_cast<i32>(2 * n));
    QTK_THROW(ExTerrain(text));
  }
  std::vector<u8> image(size);
  block->Read(0, image.data(), size);
  const bool wide = size == 2 * n;
  // Stretches the full pixel range over lowest to highest. If highest is below lowest, the scale
  // is negative and bright pixels become low ground.
  const float scale =
      static_cast<float>(static_cast<i32>(highest) - static_cast<i32>(lowest)) * (wide ? 1.0f / 65535.0f : 1.0f / 255.0f);
  auto pixel = [&](i32 i, i32 j) -> u16 {
    const size_t k = static_cast<size_t>(j) * cw + i;
    // 16-bit pixels are read low byte first: the bytes 0x34, 0x12 give 0x1234.
    const u32 p = wide ? static_cast<u32>(image[2 * k] | (image[2 * k + 1] << 8)) : image[k];
    // The fraction is cut off before lowest is added. For 1000 to 3550 and 8-bit pixels the scale
    // is about 10, so pixel 0 gives 1000 and pixel 128 gives 2280.
    return static_cast<u16>(static_cast<i32>(static_cast<float>(p) * scale) + lowest);
  };
  // Both height layers get the same values; water is not touched.
  for (u16* layer : {visible, ground}) {
    for (i32 j = 0; j < height; ++j) {
      // The extra vertex row has no pixels of its own and repeats the last image row. The extra
      // column does the same below with the vertex to its left.
      const i32 sourceRow = j < ch ? j : ch - 1;
      u16* row = layer + static_cast<size_t>(j) * width;
      for (i32 i = 0; i < cw; ++i) row[i] = pixel(i, sourceRow);
      row[cw] = row[cw - 1];
    }
  }
  MarkHeightsChanged(GetMapBox());
}

// One sequence of stream calls serves both saving and loading, so their order is the save format.
// Saving works straight on this terrain, while loading fills a fresh one that is swapped in at the
// end.
void Terrain::Persist(QTK::IPersistStream* stream) {
  stream->Section("Terrain");
  const bool writing = stream->IsWriting();
  i32 sizes[10] = {width, height, typesX, typesY, passX, passY, grassX, grassY, mapWidth, mapHeight};
  for (i32& v : sizes) stream->Int32(&v);
  Terrain fresh;
  Terrain& target = writing ? *this : fresh;
  if (!writing) {
    // Outside input: the sizes must be the ones W and H give before anything is allocated.
    const i32 w = sizes[0], h = sizes[1];
    if (w < kMinVertices || w > kMaxVertices || h < kMinVertices || h > kMaxVertices)
      QTK_THROW(ExTerrain("saved terrain: size out of range"));
    // For 513 vertices a side these are 512 types, 2048 pass cells, 32 grass cells and 102400 map
    // units.
    const i32 want[10] = {w,
                          h,
                          w - 1,
                          h - 1,
                          4 * (w - 1),
                          4 * (h - 1),
                          (w - 1) / 16,
                          (h - 1) / 16,
                          200 * (w - 1),
                          200 * (h - 1)};
    for (i32 k = 0; k < 10; ++k)
      if (sizes[k] != want[k]) QTK_THROW(ExTerrain("saved terrain: inconsistent size fields"));
    fresh.Allocate(w, h);
  }
  stream->Bytes(target.ground, static_cast<u32>(target.HeightLayerBytes()));
  stream->Bytes(target.visible, static_cast<u32>(target.HeightLayerBytes()));
  stream->Bytes(target.water, static_cast<u32>(target.HeightLayerBytes()));
  stream->Bytes(target.baseTypes, static_cast<u32>(target.TypeLayerBytes()));
  stream->Bytes(target.types, static_cast<u32>(target.TypeLayerBytes()));
  stream->Bytes(target.pass, static_cast<u32>(target.PassLayerBytes()));
  // Below version 3 the stream carries no class names, and the type numbers in the cells are taken
  // as they stand.
  const bool withClasses = g_LoadedSaveVersion >= 3;
  std::vector<u8> remap;
  if (withClasses) {
    if (writing) {
      const auto& list = Grass::GetClassList();
      u32 count = static_cast<u32>(list.size());
      stream->UInt32(&count);
      for (const QTK::StringId& name : list) {
        char* text = const_cast<char*>(name.c_str());
        QTK::PersistCString(stream, &text);
      }
    } else {
      u32 count = 0;
      stream->UInt32(&count);
      std::vector<QTK::StringId> saved;
      for (u32 k = 0; k < count; ++k) {
        char* text = nullptr;
        QTK::PersistCString(stream, &text);
        saved.emplace_back(text);
        // The string read from the stream is released here, once the StringId has been made from
        // it.
        QTK::Free(text);
      }
      // Indexed by the saved type number. The current class list must be built before this, or
      // every saved class maps to none.
      remap = Grass::BuildTypeRemap(saved);
    }
  }
  for (GrassCell& cell : target.grass) {
    QTK::PersistVector<u32>(stream, &cell);
    if (!writing && withClasses) Grass::RemapCellTypes(cell, remap);
  }
  // Reached only after the whole section was read, so a throw earlier leaves the layers as they
  // were. The changed regions are not marked here.
  if (!writing) SwapLayers(fresh);
}

}  // namespace ZMB
