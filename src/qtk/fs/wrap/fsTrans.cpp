/*
 * Presents part of an inner file system as if it were the whole: paths going in get the prefix
 * from P, and paths coming out of a listing lose it again in CTransEnum. Apart from that the calls
 * are forwarded unchanged, and no state beyond the prefix and the inner reference is kept.
 */
#include "qtk/fs/wrap/fsWrap.h"

namespace QTK {

namespace {

class CTransEnum : public FS::IEnum, public CFSRefCounted {
 public:
  CTransEnum(RCPtr<FS::IEnum> inner, u32 skip) : m_inner(inner), m_skip(skip) {}
  bool IsValid() override { return m_inner->IsValid(); }
  void Next() override { m_inner->Next(); }
  const char* GetName() override { return m_inner->GetName(); }
  // Drops m_skip characters by count, without comparing them to the prefix. With "data/" (5),
  // "data/a/b.txt" becomes "a/b.txt"; a path shorter than the prefix becomes empty, because the
  // loop stops at the terminator. The result points into the inner listing's string and lives no
  // longer than that.
  const char* GetPath() override {
    const char* path = m_inner->GetPath();
    size_t i = 0;
    while (i < m_skip && path[i]) ++i;
    return path + i;
  }
  u32 GetAttributes() override { return m_inner->GetAttributes(); }

 private:
  RCPtr<FS::IEnum> m_inner;
  u32 m_skip;
};

class CTransFS : public ITransFS, public CRefCounted {
 public:
  CTransFS(const std::string& prefix, RCPtr<IFileSystem> inner) : m_prefix(prefix), m_inner(inner) {}

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override { m_inner->Open(block, P(path).c_str(), flags); }
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override {
    RCPtr<FS::IEnum> inner;
    m_inner->Enum(inner, P(folder).c_str());
    listing = new CTransEnum(inner, static_cast<u32>(m_prefix.size()));
  }
  bool Exists(const char* path) override { return m_inner->Exists(P(path).c_str()); }
  u32 GetSize(const char* path) override { return m_inner->GetSize(P(path).c_str()); }
  void Delete(const char* path) override { m_inner->Delete(P(path).c_str()); }
  void Rename(const char* a, const char* b) override { m_inner->Rename(P(a).c_str(), P(b).c_str()); }
  u32 GetAttributes(const char* path) override { return m_inner->GetAttributes(P(path).c_str()); }
  void SetAttributes(const char* path, u32 set, u32 clear) override {
    m_inner->SetAttributes(P(path).c_str(), set, clear);
  }
  void CreatePath(const char* folder) override { m_inner->CreatePath(P(folder).c_str()); }
  bool ReservedA(const char* path, u32 a, u32 b) override { return m_inner->ReservedA(P(path).c_str(), a, b); }
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override {
    m_inner->GetAttribute(value, P(path).c_str(), id);
  }
  bool ReservedB(const char* path, u32 a, u32 b) override { return m_inner->ReservedB(P(path).c_str(), a, b); }
  bool SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) override {
    return m_inner->SetAttribute(P(path).c_str(), id, value);
  }
  void Flush() override { m_inner->Flush(); }
  // Paths used on the file system returned here need the prefix written out, since they bypass P.
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = m_inner; }

 private:
  // A null path counts as empty and so names the prefix itself. Callers use the returned
  // temporary's c_str() within one statement, which keeps it alive for the inner call.
  std::string P(const char* path) const { return m_prefix + (path ? path : ""); }
  std::string m_prefix;
  RCPtr<IFileSystem> m_inner;
};

}  // namespace

void CreateTransFS(RCPtr<IFileSystem>& fs, const std::string& prefix, RCPtr<IFileSystem> inner) {
  fs = new CTransFS(prefix, inner);
}

RCPtr<IFileSystem> CreateTransFS(const std::string& prefix, RCPtr<IFileSystem> inner) {
  RCPtr<IFileSystem> fs;
  CreateTransFS(fs, prefix, inner);
  return fs;
}

}  // namespace QTK
