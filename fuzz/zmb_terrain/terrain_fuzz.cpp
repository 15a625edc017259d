// Reads arbitrary bytes as the terrain's save-game section (sizes, layers, grass
// class list and cells) into a fresh terrain. Every input must either load or
// fail with a terrain or persistence error; a loaded terrain writes the same
// bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qtk/fs/blkMem.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb/obj/obStartupGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool classes = [] {
    ZMB::Grass::BuildClassList();
    ZMB::Grass::AddClass(QTK::StringId("Fern"));
    ZMB::Grass::AddClass(QTK::StringId("Tuft"));
    return true;
  }();
  (void)classes;
  // The first byte picks the save format version: 1 to 4.
  if (size == 0) return 0;
  ZMB::g_LoadedSaveVersion = 1 + data[0] % 4;
  QTK::RCPtr<QTK::IBlock> block =
      QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data + 1), static_cast<QTK::u32>(size - 1));
  ZMB::Terrain terrain;
  try {
    QTK::RCPtr<QTK::IPersistStream> in = QTK::CreatePersistStream(0, block);
    terrain.Persist(in.Get());
  } catch (const ZMB::ExTerrain&) {
    if (terrain.IsAllocated()) std::abort();
    return 0;
  } catch (const QTK::Persist::Exception&) {
    if (terrain.IsAllocated()) std::abort();
    return 0;
  }
  // Written again, the section reads back to the same layers.
  QTK::RCPtr<QTK::IBlock> copy = QTK::CreateMemBlock();
  QTK::RCPtr<QTK::IPersistStream> out = QTK::CreatePersistStream(1, copy);
  terrain.Persist(out.Get());
  ZMB::Terrain again;
  QTK::RCPtr<QTK::IPersistStream> in = QTK::CreatePersistStream(0, copy);
  again.Persist(in.Get());
  if (std::memcmp(again.ground, terrain.ground, terrain.HeightLayerBytes()) != 0 ||
      std::memcmp(again.pass, terrain.pass, terrain.PassLayerBytes()) != 0 || again.grass != terrain.grass)
    std::abort();
  return 0;
}
