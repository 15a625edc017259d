// Arbitrary bytes as a texture set's "index.xml": reading must keep what it read
// before any error, and every record must name a texture id the table holds.
#include <cstdint>
#include <cstdlib>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reTextureManager.h"

// Stores the input in an in-memory file, lets a new texture manager load it, then checks the
// records against the table and looks up each record's id. The file system and variable are set up
// once per process; the manager lives for one input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(mem.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("Textures/f");
    VNX::Var::TextureSet.Set("f");
    QTK::g_dcDebug.enabled = 0;
    return true;
  }();
  (void)ready;
  {
    // Truncating drops the previous input's bytes, and the enclosing scope releases this block
    // reference before the atlases are loaded.
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(
        "Textures/f/index.xml", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(uint32_t(size));
    if (size) block->Write(0, data, uint32_t(size));
  }
  VNX::TextureManager::Create(false);
  VNX::TextureManager::LoadAtlases();
  VNX::TextureManager* manager = VNX::TextureManager::Get();
  const int32_t count = manager->GetTable()->GetCount();
  const std::vector<VNX::AtlasRecord>& records = manager->GetMainAtlases()->Records();
  if (int32_t(records.size()) > count) abort();
  for (size_t id = 0; id < records.size(); ++id) {
    // -1 is the only value accepted outside the table: with a count of 3, -1 to 2 pass and 3
    // aborts.
    if (records[id].atlasId < -1 || records[id].atlasId >= count) abort();
    VNX::TextureManager::GetTextureRemap(int32_t(id));
    VNX::TextureManager::GetTextureSize(int32_t(id));
  }
  VNX::TextureManager::Destroy();
  return 0;
}
