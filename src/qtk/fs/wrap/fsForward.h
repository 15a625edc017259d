// A file system that forwards every operation unchanged to one inner file
// system; the wrappers derive from it and change only what they wrap.
#pragma once
#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Implements a file system by passing calls on to m_inner, which must not be null because it is
// used without a test. The base is a template parameter so that a wrapper can offer an extended
// interface, whose additional methods the derived class then supplies. Each call is forwarded on
// its own: overriding Open does not change what GetSize answers, so a wrapper that alters content
// has to override both, as CBlockDecompressFS does. GetInnerFS hands out the wrapped system
// itself, and calls made on that bypass the wrapper's overrides.
template <class Interface>
class TForwardingFS : public Interface {
 public:
  explicit TForwardingFS(RCPtr<IFileSystem> inner) : m_inner(inner) {}

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override { m_inner->Open(block, path, flags); }
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override { m_inner->Enum(listing, folder); }
  bool Exists(const char* path) override { return m_inner->Exists(path); }
  u32 GetSize(const char* path) override { return m_inner->GetSize(path); }
  void Delete(const char* path) override { m_inner->Delete(path); }
  void Rename(const char* a, const char* b) override { m_inner->Rename(a, b); }
  u32 GetAttributes(const char* path) override { return m_inner->GetAttributes(path); }
  void SetAttributes(const char* path, u32 set, u32 clear) override { m_inner->SetAttributes(path, set, clear); }
  void CreatePath(const char* folder) override { m_inner->CreatePath(folder); }
  bool ReservedA(const char* path, u32 a, u32 b) override { return m_inner->ReservedA(path, a, b); }
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override {
    m_inner->GetAttribute(value, path, id);
  }
  bool ReservedB(const char* path, u32 a, u32 b) override { return m_inner->ReservedB(path, a, b); }
  bool SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) override {
    return m_inner->SetAttribute(path, id, value);
  }
  void Flush() override { m_inner->Flush(); }
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = m_inner; }

 protected:
  RCPtr<IFileSystem> m_inner;
};

}  // namespace QTK
