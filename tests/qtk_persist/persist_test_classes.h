// A small object model for persistence tests and the stream fuzzer: plain graph
// nodes that may share and cycle, shared leaves with texts, and a record of every
// value kind. Nodes do not own what they point to; the test (or the reader's
// DeleteObjectsRead) frees them.
#pragma once
#include <atomic>
#include <cstring>
#include <vector>

#include "qtk/sys/memAlloc.h"
#include "qtk/sys/persist/psPersistStream.h"

namespace PersistTest {

inline std::atomic<int> g_liveObjects{0};

struct Leaf : QTK::IPersistentShared, QTK::CRefCounted {
  Leaf() { ++g_liveObjects; }
  ~Leaf() override {
    QTK::Free(name);
    --g_liveObjects;
  }
  QTK::u32 GetClassId() override { return QTK::FourCC("leaf"); }
  void Persist(QTK::IPersistStream* s) override {
    s->Section("Leaf");
    s->UInt16(&x);
    char* old = name;
    QTK::PersistCString(s, &name);
    if (!s->IsWriting()) QTK::Free(old);
  }
  QTK::u16 x = 0;
  char* name = nullptr;
};

struct Node : QTK::IPersistent {
  Node() { ++g_liveObjects; }
  ~Node() override { --g_liveObjects; }
  QTK::u32 GetClassId() override { return QTK::FourCC("node"); }
  void Persist(QTK::IPersistStream* s) override {
    s->Section("Node");
    s->Int32(&value);
    QTK::PersistObjectRef(s, next);
    QTK::PersistObjectRef(s, other);
    QTK::PersistObject(s, leaf);
  }
  QTK::i32 value = 0;
  Node* next = nullptr;
  Node* other = nullptr;
  QTK::RCPtr<Leaf> leaf;
};

struct Record : QTK::IPersistent {
  Record() { ++g_liveObjects; }
  ~Record() override { --g_liveObjects; }
  QTK::u32 GetClassId() override { return QTK::FourCC("recd"); }
  void Persist(QTK::IPersistStream* s) override {
    s->Section("Record");
    s->Float(&f);
    s->Int32(&i32v);
    s->Int16(&i16v);
    s->Int8(&i8v);
    s->UInt32(&u32v);
    s->UInt16(&u16v);
    s->UInt8(&u8v);
    s->Bool(&flag);
    s->Bytes(raw, sizeof raw);
    QTK::PersistStringId(s, &id);
    QTK::PersistVector<QTK::u32>(s, &list);
  }
  float f = 0;
  QTK::i32 i32v = 0;
  QTK::i16 i16v = 0;
  QTK::i8 i8v = 0;
  QTK::u32 u32v = 0;
  QTK::u16 u16v = 0;
  QTK::u8 u8v = 0;
  bool flag = false;
  QTK::u8 raw[3] = {0, 0, 0};
  QTK::StringId id;
  std::vector<QTK::u32> list;
};

inline void RegisterTestClasses() {
  static const bool registered = QTK::RegisterPersistentClass<Node>() && QTK::RegisterPersistentClass<Record>() &&
                                 QTK::RegisterPersistentSharedClass<Leaf>();
  (void)registered;
}

}  // namespace PersistTest
