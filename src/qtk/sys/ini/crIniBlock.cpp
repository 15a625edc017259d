// Loading and saving ini files through blocks of the virtual file system.
#include <cstring>
#include <limits>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/ini/crHashIni.h"

namespace QTK {

namespace {

// Reads the block in chunks as the line reader asks for them.
class BlockSource : public CHashIniStore::Source {
 public:
  explicit BlockSource(IBlock* block) : m_block(block), m_size(block->GetSize()) {}
  u64 Size() override { return m_size; }
  u32 Fill(u64 offset, char* buffer, u32 max) override {
    m_block->Read(static_cast<u32>(offset), buffer, max);
    return max;
  }

 private:
  IBlock* m_block;
  u32 m_size;
};

}  // namespace

bool CHashIni::SaveToStream(RCPtr<IBlock> block) {
  std::string text;
  m_store->Save(text);
  if (text.empty()) return true;
  if (text.size() > std::numeric_limits<u32>::max()) QTK_THROW(FS::Exception());
  // The block is expected to be empty: the text becomes its whole content.
  block->SetSize(static_cast<u32>(text.size()));
  block->Write(0, text.data(), static_cast<u32>(text.size()));
  return true;
}

bool CHashIni::SaveFile(const char* path) {
  RCPtr<IBlock> block;
  FS::Open(block, path, FS::fWrite | FS::fCreate | FS::fTruncate);
  return SaveToStream(block);
}

bool CHashIni::LoadFromStream(RCPtr<IBlock> block) {
  BlockSource source(block.Get());
  LoadFrom(source);
  return true;
}

bool CHashIni::LoadFile(const char* path) {
  RCPtr<IBlock> block;
  FS::Open(block, path, FS::fRead);
  return LoadFromStream(block);
}

RCPtr<IIni> LoadIni(const char* path) {
  RCPtr<IIni> ini = CreateIni();
  ini->LoadFile(path);
  return ini;
}

}  // namespace QTK
