// Helpers shared by the file-system tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"

namespace QTK::Test {

// A memory file system that remembers the last path (or pair) each call received.
class RecordingFS : public CMemFS {
 public:
  std::string last;
  std::string name;  // tells mounts apart in tests

  void Open(RCPtr<IBlock>& b, const char* p, u32 f) override { Note(p); CMemFS::Open(b, p, f); }
  void Enum(RCPtr<FS::IEnum>& l, const char* p) override { Note(p); CMemFS::Enum(l, p); }
  bool Exists(const char* p) override { Note(p); return CMemFS::Exists(p); }
  u32 GetSize(const char* p) override { Note(p); return CMemFS::GetSize(p); }
  void Delete(const char* p) override { Note(p); CMemFS::Delete(p); }
  void Rename(const char* a, const char* b) override {
    last = std::string(a) + ">" + b;
    CMemFS::Rename(a, b);
  }
  u32 GetAttributes(const char* p) override { Note(p); return CMemFS::GetAttributes(p); }
  void SetAttributes(const char* p, u32 s, u32 c) override { Note(p); CMemFS::SetAttributes(p, s, c); }
  void CreatePath(const char* p) override { Note(p); CMemFS::CreatePath(p); }
  bool ReservedA(const char* p, u32 a, u32 b) override { Note(p); return CMemFS::ReservedA(p, a, b); }
  bool ReservedB(const char* p, u32 a, u32 b) override { Note(p); return CMemFS::ReservedB(p, a, b); }
  void GetAttribute(RCPtr<IBlock>& v, const char* p, StringId id) override {
    Note(p);
    CMemFS::GetAttribute(v, p, id);
  }
  bool SetAttribute(const char* p, StringId id, RCPtr<IBlock> v) override {
    Note(p);
    return CMemFS::SetAttribute(p, id, v);
  }

 private:
  void Note(const char* p) { last = p ? p : "<null>"; }
};

// Runs f and answers the What() of the QTK::Exception it throws ("" when none);
// also checks that the throw site was recorded.
template <class F>
std::string ThrownKind(F&& f) {
  try {
    f();
  } catch (const ::QTK::Exception& e) {
    EXPECT_NE(e.GetFile(), nullptr);
    EXPECT_GT(e.GetLine(), 0);
    return e.What();
  }
  return "";
}

// Every path of a listing, in order.
inline std::vector<std::string> Paths(RCPtr<FS::IEnum> listing) {
  std::vector<std::string> out;
  for (; listing->IsValid(); listing->Next()) out.push_back(listing->GetPath());
  return out;
}

inline std::string ReadAll(IBlock& block) {
  std::string text(block.GetSize(), '\0');
  block.Read(0, text.data(), static_cast<u32>(text.size()));
  return text;
}

}  // namespace QTK::Test
