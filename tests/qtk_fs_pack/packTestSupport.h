// Blocks and helpers shared by the pool, pack and layer tests.
#pragma once
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"

namespace PackTest {

using namespace QTK;

// A block over another that counts the changes asked of it and can refuse them,
// as a file opened for reading does.
class WatchedBlock : public IBlock, public virtual CRefCounted {
 public:
  explicit WatchedBlock(RCPtr<IBlock> inner, bool readOnly = false) : m_inner(std::move(inner)), m_readOnly(readOnly) {}
  void Read(u32 offset, void* buffer, u32 size) override { m_inner->Read(offset, buffer, size); }
  void Write(u32 offset, const void* data, u32 size) override {
    ++writes;
    if (m_readOnly) QTK_THROW(FS::ExWriteProtect());
    m_inner->Write(offset, data, size);
  }
  u32 GetSize() override { return m_inner->GetSize(); }
  void SetSize(u32 size) override {
    ++resizes;
    if (m_readOnly) QTK_THROW(FS::ExWriteProtect());
    m_inner->SetSize(size);
  }
  void Flush() override {}
  int writes = 0;
  int resizes = 0;

 private:
  RCPtr<IBlock> m_inner;
  bool m_readOnly;
};

inline std::vector<u8> Bytes(IBlock& block) {
  std::vector<u8> out(block.GetSize());
  if (!out.empty()) block.Read(0, out.data(), static_cast<u32>(out.size()));
  return out;
}

inline RCPtr<IBlock> MemoryCopy(const std::vector<u8>& bytes) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  return block;
}

inline std::vector<u8> Pattern(size_t n, u32 seed) {
  std::vector<u8> out(n);
  std::mt19937 rng(seed);
  for (auto& b : out) b = static_cast<u8>(rng());
  return out;
}

inline u32 Le32(const std::vector<u8>& b, size_t at) {
  return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24);
}

inline void SetLe32(std::vector<u8>& b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}

// A temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  // Writes a file below the folder, creating its parents.
  void Write(const std::string& relative, const std::vector<u8>& bytes) const;

 private:
  std::string m_path;
};

}  // namespace PackTest
