// The vertex-buffer caches in the realm's terrain pack: "lod", "unique"
// (terrain words) and "water" files, each as little-endian bytes (".ltl.vb")
// and with every 32-bit word byte-reversed (".big.vb"). The files have no
// header: their sizes follow from the realm, and a load that finds a file
// missing or of another size changes nothing.
#include <algorithm>
#include <cstring>
#include <string>

#include "qtk/fs/fsBase.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/pool/fsPool.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/terrain/trTerrainRenderer.h"

namespace VNX {

using QTK::u32;
using QTK::u8;

namespace {

// The one open terrain pack and its file.
QTK::RCPtr<QTK::IFileSystem> g_pack;
QTK::RCPtr<QTK::IBlock> g_packFile;

// Closes the pack when the operation ends, also by an exception.
struct PackScope {
  ~PackScope() { CloseTerrainPack(); }
};

void ReverseWords(std::vector<u8>& bytes) {
  for (size_t k = 0; k + 4 <= bytes.size(); k += 4) {
    std::swap(bytes[k], bytes[k + 3]);
    std::swap(bytes[k + 1], bytes[k + 2]);
  }
}

void WriteFile(QTK::IFileSystem& fs, const char* name, const std::vector<u8>& bytes) {
  QTK::RCPtr<QTK::IBlock> file;
  fs.Open(file, name, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  file->SetSize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) file->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
}

void WritePair(QTK::IFileSystem& fs, const std::string& base, std::vector<u8>& bytes) {
  WriteFile(fs, (base + ".ltl.vb").c_str(), bytes);
  ReverseWords(bytes);
  WriteFile(fs, (base + ".big.vb").c_str(), bytes);
}

// True when the file exists with exactly the expected size; logs it otherwise.
bool HasExactSize(QTK::IFileSystem& fs, const char* name, u32 expected) {
  if (!fs.Exists(name)) {
    QTK_LOG(QTK::g_dcDebug, "terrain cache: %s is missing\n", name);
    return false;
  }
  // (The pack file system answers sizes only through an open file.)
  QTK::RCPtr<QTK::IBlock> file;
  fs.Open(file, name, QTK::FS::fRead | QTK::FS::fShareRead);
  const u32 size = file->GetSize();
  if (size != expected) {
    QTK_LOG(QTK::g_dcDebug, "terrain cache: %s holds %u bytes, %u expected\n", name, size, expected);
    return false;
  }
  return true;
}

std::vector<u8> ReadFile(QTK::IFileSystem& fs, const char* name, u32 size) {
  QTK::RCPtr<QTK::IBlock> file;
  fs.Open(file, name, QTK::FS::fRead | QTK::FS::fShareRead);
  std::vector<u8> bytes(size);
  if (size > 0) file->Read(0, bytes.data(), size);
  return bytes;
}

}  // namespace

QTK::RCPtr<QTK::IFileSystem> OpenTerrainPack(const char* folder) {
  CloseTerrainPack();
  const std::string path = std::string(folder ? folder : "") + "terrain.tpk";
  QTK::RCPtr<QTK::IBlock> file;
  QTK::RCPtr<QTK::IPool> pool;
  if (QTK::FS::Exists(path.c_str())) {
    file = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite);
    pool = QTK::OpenBlockPool(file);
  } else {
    file = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
    pool = QTK::CreateBlockPool(file);
  }
  g_pack = QTK::CreatePackFS(pool);
  g_packFile = file;
  return g_pack;
}

void CloseTerrainPack() {
  QTK::RCPtr<QTK::IFileSystem> pack = g_pack;
  g_pack = nullptr;
  QTK::RCPtr<QTK::IBlock> file = g_packFile;
  g_packFile = nullptr;
  if (pack) pack->Flush();
  if (file) file->Flush();
}

bool TerrainRenderer::ReadBuffer(VertexBuffer& buffer, u32 bytes, std::vector<u8>& out) {
  out.assign(bytes, 0);
  if (bytes == 0) return true;
  if (!buffer.m_buffer || buffer.m_count * buffer.m_stride < bytes) return false;
  const u8* p = static_cast<const u8*>(buffer.Lock(0, buffer.m_count, 0));
  if (!p) return false;
  std::memcpy(out.data(), p, bytes);
  buffer.Unlock();
  return true;
}

bool TerrainRenderer::WriteBuffer(VertexBuffer& buffer, const u8* data, u32 bytes) {
  if (bytes == 0) return true;
  if (!buffer.m_buffer || buffer.m_count * buffer.m_stride < bytes) return false;
  u8* p = static_cast<u8*>(buffer.Lock(0, buffer.m_count, 0));
  if (!p) return false;
  std::memcpy(p, data, bytes);
  buffer.Unlock();
  return true;
}

bool TerrainRenderer::SaveVertexBuffers(const char* folder) {
  try {
    PackScope scope;
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder);
    const u32 slots = LodSlotCount(m_nx, m_ny);
    std::vector<u8> lod(static_cast<size_t>(slots) * kLodVertexBytes, 0);
    for (u32 k = 0; k < slots && k < m_lod.size(); ++k) {
      std::vector<u8> one;
      if (ReadBuffer(m_lod[k]->vertices, kLodVertexBytes, one))
        std::copy(one.begin(), one.end(), lod.begin() + static_cast<std::ptrdiff_t>(k) * kLodVertexBytes);
    }
    WritePair(*pack, "lod", lod);
    const u32 words = static_cast<u32>(m_nx) * static_cast<u32>(m_ny) * kPatchWordBytes;
    std::vector<u8> bytes;
    ReadBuffer(m_terrainData, words, bytes);
    WritePair(*pack, "unique", bytes);
    ReadBuffer(m_waterData, words, bytes);
    WritePair(*pack, "water", bytes);
    return true;
  } catch (const QTK::Exception& e) {
    QTK_LOG(QTK::g_dcDebug, "terrain cache: saving into %sterrain.tpk failed: %s\n", folder ? folder : "",
            e.What().c_str());
    return false;
  }
}

bool TerrainRenderer::LoadVertexBuffers(const char* folder) {
  try {
    PackScope scope;
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder);
    const u32 slots = LodSlotCount(m_nx, m_ny);
    const u32 lodBytes = slots * kLodVertexBytes;
    const u32 words = static_cast<u32>(m_nx) * static_cast<u32>(m_ny) * kPatchWordBytes;
    // Every file is checked and read before any buffer is written, so that
    // no buffer is ever half loaded.
    if (!HasExactSize(*pack, "lod.ltl.vb", lodBytes) || !HasExactSize(*pack, "unique.ltl.vb", words) ||
        !HasExactSize(*pack, "water.ltl.vb", words))
      return false;
    const std::vector<u8> lod = ReadFile(*pack, "lod.ltl.vb", lodBytes);
    const std::vector<u8> terrain = ReadFile(*pack, "unique.ltl.vb", words);
    const std::vector<u8> water = ReadFile(*pack, "water.ltl.vb", words);
    for (u32 k = 0; k < slots && k < m_lod.size(); ++k)
      WriteBuffer(m_lod[k]->vertices, lod.data() + static_cast<size_t>(k) * kLodVertexBytes, kLodVertexBytes);
    WriteBuffer(m_terrainData, terrain.data(), words);
    WriteBuffer(m_waterData, water.data(), words);
    return true;
  } catch (const QTK::Exception& e) {
    QTK_LOG(QTK::g_dcDebug, "terrain cache: loading from %sterrain.tpk failed: %s\n", folder ? folder : "",
            e.What().c_str());
    return false;
  }
}

}  // namespace VNX
