/*
 * Tests the object stream in both directions: exact bytes, sharing and cycles, damaged input,
 * nesting depth and the factory that creates objects by class id. An object is written whole at
 * its first occurrence and afterwards as a tag with its index, and reading rebuilds the same links
 * from those indices. Plain objects that were read stay listed in the reader until
 * DeleteObjectsRead frees them, so tests call it last, even after a failed read. The fixture
 * compares a count of live objects before and after each test to find leaks.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "persist_test_classes.h"
#include "persist_test_util.h"
#include "qtk/sys/memAlloc.h"
#include "qtk/sys/persist/psPersistStream.h"

using namespace QTK;
using namespace PersistTest;

namespace {

// Turns pairs of hex digits into bytes and skips spaces and newlines between pairs, so that dumps
// can be laid out by field. A pair must not be split, since two characters are taken at a time.
ByteVec FromHex(const std::string& hex) {
  ByteVec bytes;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '\n') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// The graph: A -> B -> A (cycle), B refers to itself, both share leaf L; then a
// record of every value kind and a null pointer, all at top level.
struct Graph {
  Node a, b;
  RCPtr<Leaf> leaf{new Leaf()};
  Record record;
  Graph() {
    a.value = 1;
    a.next = &b;
    a.leaf = leaf;
    b.value = -2;
    b.next = &a;
    b.other = &b;
    b.leaf = leaf;
    leaf->x = 0x1234;
    // Text read from a stream is released with Free, so text built by hand comes from the matching
    // Alloc. Three bytes hold "ab" and its terminator.
    leaf->name = static_cast<char*>(Alloc(3));
    std::memcpy(leaf->name, "ab", 3);
    record.f = 1.0f;
    record.i32v = -5;
    record.i16v = -2;
    record.i8v = -1;
    record.u32v = 0xDEADBEEF;
    record.u16v = 0xBEEF;
    record.u8v = 0x7F;
    record.flag = true;
    std::memcpy(record.raw, "xyz", 3);
    record.id = StringId("Zz");
    record.list = {1, 0x01020304};
  }
};

// One function serves both directions, which keeps the order of the roots the same for writing and
// reading.
void PersistRoots(IPersistStream* s, Node*& root, Record*& record) {
  PersistObjectRef(s, root);
  PersistObjectRef(s, record);
  Node* none = nullptr;
  PersistObjectRef(s, none);
  // The third root was written as null, so an object in its place means that the data is damaged.
  if (!s->IsWriting() && none) QTK_THROW(Persist::Exception());
}

// Tags and numbers are stored low byte first, so the id "node" appears as 65 64 6F 6E. Objects
// nest depth first: B stands inside A's next field, and A's other and leaf fields follow only
// after B is complete. Texts carry their length without a terminator, vectors their element count.
const char* const kGoldenGraph =
    "65 64 6F 6E 01 00 00 00"              // node A, value 1
    " 65 64 6F 6E FE FF FF FF"             // A.next: node B, value -2
    " 61 63 73 65 00 00 00 00"             // B.next: esca 0 (A)
    " 61 63 73 65 01 00 00 00"             // B.other: esca 1 (B itself)
    " 66 61 65 6C 34 12 02 00 00 00 61 62"  // B.leaf: leaf L, x, "ab"
    " 61 76 6E 69"                         // A.other: inva
    " 72 63 73 65 00 00 00 00"             // A.leaf: escr 0 (L)
    " 64 63 65 72"                         // record, index 2
    " 00 00 80 3F FB FF FF FF FE FF FF EF BE AD DE EF BE 7F 01 78 79 7A"
    " 02 00 00 00 5A 7A"                   // id "Zz"
    " 02 00 00 00 01 00 00 00 04 03 02 01"  // list {1, 0x01020304}
    " 61 76 6E 69";                        // null root

class PersistStream : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // Taken per test, as objects alive before it are not its concern.
    m_live = g_liveObjects.load();
  }
  // Runs after the locals of the test body are destroyed, so pointers they held no longer count.
  void TearDown() override { EXPECT_EQ(g_liveObjects.load(), m_live) << "objects leaked or freed twice"; }
  int m_live = 0;
};

ByteVec WriteGraph() {
  Graph g;
  Node* root = &g.a;
  Record* record = &g.record;
  return WriteAll([&](IPersistStream* s) { PersistRoots(s, root, record); });
}

}  // namespace

TEST_F(PersistStream, GraphMatchesGoldenDump) {
  // Both sides pass through Hex, which removes layout differences and makes a mismatch readable.
  EXPECT_EQ(Hex(WriteGraph()), Hex(FromHex(kGoldenGraph)));
}

TEST_F(PersistStream, GraphRoundTripsWithSharingAndCycles) {
  auto reader = MakeReader(FromHex(kGoldenGraph));
  Node* root = nullptr;
  Record* record = nullptr;
  PersistRoots(reader.Get(), root, record);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(record, nullptr);
  Node* b = root->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(root->value, 1);
  EXPECT_EQ(b->value, -2);
  EXPECT_EQ(b->next, root);
  EXPECT_EQ(b->other, b);
  EXPECT_EQ(root->other, nullptr);
  ASSERT_TRUE(root->leaf);
  // The leaf was stored once and then as a back-reference, so both nodes must hold one object, not
  // two equal ones.
  EXPECT_EQ(root->leaf.Get(), b->leaf.Get());
  EXPECT_EQ(root->leaf->x, 0x1234);
  EXPECT_STREQ(root->leaf->name, "ab");
  EXPECT_EQ(record->f, 1.0f);
  EXPECT_EQ(record->i32v, -5);
  EXPECT_EQ(record->i16v, -2);
  EXPECT_EQ(record->i8v, -1);
  EXPECT_EQ(record->u32v, 0xDEADBEEFu);
  EXPECT_EQ(record->u16v, 0xBEEF);
  EXPECT_EQ(record->u8v, 0x7F);
  EXPECT_TRUE(record->flag);
  EXPECT_EQ(std::memcmp(record->raw, "xyz", 3), 0);
  EXPECT_EQ(record->id, StringId("Zz"));
  EXPECT_EQ(record->list, (std::vector<u32>{1, 0x01020304}));
  // Indices in order of first occurrence, plain and shared numbered separately.
  EXPECT_EQ(reader->GetObjectCount(), 3u);
  EXPECT_EQ(reader->GetObject(0), root);
  EXPECT_EQ(reader->GetObject(1), b);
  EXPECT_EQ(reader->GetObject(2), record);
  EXPECT_EQ(reader->GetObject(3), nullptr);
  // Writing the graph read gives the same bytes again.
  Node* r = root;
  Record* rec = record;
  EXPECT_EQ(Hex(WriteAll([&](IPersistStream* s) { PersistRoots(s, r, rec); })), Hex(FromHex(kGoldenGraph)));
  // Comes last because root, b and record all point to objects the reader frees here. A and B form
  // a cycle of raw pointers, so following the links to delete them would meet A twice.
  reader->DeleteObjectsRead();
}

TEST_F(PersistStream, EveryTruncationFailsAndLeavesNothingBehind) {
  const ByteVec golden = FromHex(kGoldenGraph);
  // Stops one short of the full 104 bytes, the only length that must succeed.
  for (size_t n = 0; n < golden.size(); ++n) {
    auto reader = MakeReader(ByteVec(golden.begin(), golden.begin() + n));
    Node* root = nullptr;
    Record* record = nullptr;
    EXPECT_THROW(PersistRoots(reader.Get(), root, record), Persist::Exception) << "length " << n;
    // A field receives an object only once it has been read whole (the first
    // root's record takes the first 56 bytes).
    if (n < 56) {
      EXPECT_EQ(root, nullptr) << "length " << n;
    }
    // Objects that were begun but never reached a field can be found only through the reader.
    reader->DeleteObjectsRead();
  }
}

TEST_F(PersistStream, CorruptBytesFailOrGiveAWellFormedValue) {
  const ByteVec golden = FromHex(kGoldenGraph);
  int failures = 0, successes = 0;
  for (size_t at = 0; at < golden.size(); ++at) {
    // Changes the lowest bit, a middle bit, the highest bit or all bits of one byte. Flipping the
    // lowest bit of the first byte breaks the class id, while the same flip in A's value merely
    // reads 0 instead of 1.
    for (u8 flip : {0x01, 0x10, 0x80, 0xFF}) {
      ByteVec bytes = golden;
      bytes[at] ^= flip;
      auto reader = MakeReader(bytes);
      Node* root = nullptr;
      Record* record = nullptr;
      try {
        PersistRoots(reader.Get(), root, record);
        ++successes;
        // Whatever was read is a consistent graph that can be written again.
        WriteAll([&](IPersistStream* s) { PersistRoots(s, root, record); });
      } catch (const Persist::Exception& e) {
        ++failures;
        EXPECT_FALSE(e.What().empty());
      }
      reader->DeleteObjectsRead();
    }
  }
  // Both outcomes must occur, otherwise the loop would have exercised only one of the two paths.
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

TEST_F(PersistStream, ReadErrorsNameTheirFault) {
  struct Case {
    const char* name;
    const char* hex;
    const char* expectedText;
  };
  // Ids are printed in reading order, so the bytes 41 42 43 44 appear as 'DCBA'. A back-reference
  // must be below the number of objects begun so far: index 0 fails with none, index 1 fails
  // inside the first node. The class of an object is checked against the field only after it was
  // read whole, so the two cut-off records report the end of the data instead.
  const Case cases[] = {
      {"unknown class id", "41 42 43 44", "unknown class id 'DCBA'"},
      {"shared back-reference tag where a plain object is read", "72 63 73 65 00 00 00 00", "unknown class id 'escr'"},
      {"shared class where a plain object is read", "66 61 65 6C", "unknown class id 'leaf'"},
      {"back-reference equal to the count", "61 63 73 65 00 00 00 00", "back-reference to object 0"},
      {"back-reference one past the count",
       "65 64 6F 6E 01 00 00 00 61 63 73 65 01 00 00 00", "back-reference to object 1"},
      {"object of another class in a node field",
       "65 64 6F 6E 01 00 00 00 64 63 65 72 00 00 80 3F FB FF FF FF FE FF FF EF BE AD DE EF BE 7F 01 78 79 7A"
       " 00 00 00 00 00 00 00 00",
       "where another class was expected"},
      {"text longer than the data", "64 63 65 72 00 00 80 3F FB FF FF FF FE FF FF EF BE AD DE EF BE 7F 01 78 79 7A"
                                    " FF FF FF FF 5A",
       "data ends"},
      {"vector count beyond the data",
       "64 63 65 72 00 00 80 3F FB FF FF FF FE FF FF EF BE AD DE EF BE 7F 01 78 79 7A 00 00 00 00 FF FF FF 7F 01 00 00 00",
       "data ends"},
  };
  for (const Case& c : cases) {
    auto reader = MakeReader(FromHex(c.hex));
    try {
      Node* root = nullptr;
      PersistObjectRef(reader.Get(), root);
      // Does not leave the test, so the cleanup below still runs for this case.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Persist::Exception& e) {
      EXPECT_NE(e.What().find(c.expectedText), std::string::npos) << c.name << ": " << e.What();
    }
    reader->DeleteObjectsRead();
  }
}

TEST_F(PersistStream, SmallEncodings) {
  struct Case {
    const char* name;
    std::function<void(IPersistStream*)> persist;
    const char* hex;
  };
  // Each case writes to a stream of its own, so object indices start at 0 again.
  const Case cases[] = {
      {"null plain object", [](IPersistStream* s) { s->ObjectRef(nullptr); }, "61 76 6E 69"},
      {"null shared object", [](IPersistStream* s) { RCPtr<IPersistentShared> p; s->Object(p); }, "61 76 6E 69"},
      {"bool false and true", [](IPersistStream* s) { bool f = false, t = true; s->Bool(&f); s->Bool(&t); }, "00 01"},
      {"empty text", [](IPersistStream* s) { char e[] = ""; char* p = e; PersistCString(s, &p); }, "00 00 00 00"},
      {"null text writes an empty one", [](IPersistStream* s) { char* p = nullptr; PersistCString(s, &p); },
       "00 00 00 00"},
      {"empty vector", [](IPersistStream* s) { std::vector<u32> v; PersistVector<u32>(s, &v); }, "00 00 00 00"},
      {"section writes nothing", [](IPersistStream* s) { s->Section("Anything"); }, ""},
      {"float", [](IPersistStream* s) { float f = -2.5f; s->Float(&f); }, "00 00 20 C0"},
      {"same plain object twice",
       [](IPersistStream* s) { Node n; n.value = 7; s->ObjectRef(&n); s->ObjectRef(&n); },
       "65 64 6F 6E 07 00 00 00 61 76 6E 69 61 76 6E 69 61 76 6E 69 61 63 73 65 00 00 00 00"},
      {"plain and shared objects both start at index 0",
       [](IPersistStream* s) {
         // Both objects are written whole first, then as references. Both references carry index 0
         // and differ only in their tag, esca for plain and escr for shared.
         Node n;
         RCPtr<IPersistentShared> leaf(new Leaf());
         s->ObjectRef(&n);
         s->Object(leaf);
         s->ObjectRef(&n);
         s->Object(leaf);
       },
       "65 64 6F 6E 00 00 00 00 61 76 6E 69 61 76 6E 69 61 76 6E 69"
       " 66 61 65 6C 00 00 00 00 00 00 61 63 73 65 00 00 00 00 72 63 73 65 00 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(WriteAll(c.persist)), Hex(FromHex(c.hex))) << c.name;
}

TEST_F(PersistStream, ReadingValues) {
  // Any non-zero byte is true.
  auto reader = MakeReader(FromHex("7F 00"));
  // The starting values are the opposite of what is read, so a field left unwritten would be
  // noticed.
  bool a = false, b = true;
  EXPECT_TRUE(reader->Bool(&a));
  EXPECT_TRUE(reader->Bool(&b));
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  // Past the end: the field keeps its value and the read fails.
  i32 kept = 42;
  EXPECT_THROW(reader->Int32(&kept), Persist::ExTruncated);
  EXPECT_EQ(kept, 42);

  // A partial value is not consumed: the reader stays where it was.
  auto partial = MakeReader(FromHex("01 02 03"));
  u32 value = 9;
  EXPECT_THROW(partial->UInt32(&value), Persist::ExTruncated);
  EXPECT_EQ(value, 9u);
  // Reading 01 02 as 0x0201 proves that the failed four-byte read did not move past the first
  // byte.
  u16 half = 0;
  EXPECT_TRUE(partial->UInt16(&half));
  EXPECT_EQ(half, 0x0201);

  // An empty text reads as a fresh empty text.
  auto empty = MakeReader(FromHex("00 00 00 00"));
  char* text = nullptr;
  PersistCString(empty.Get(), &text);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  // The text read belongs to the caller, even when it is empty.
  Free(text);

  // A text whose length the data cannot supply leaves the field alone.
  auto huge = MakeReader(FromHex("FE FF FF FF 41 42"));
  // The stored length is 0xFFFFFFFE while two bytes follow, so the failure must come before the
  // field is set.
  char* untouched = nullptr;
  EXPECT_THROW(PersistCString(huge.Get(), &untouched), Persist::ExTruncated);
  EXPECT_EQ(untouched, nullptr);

  // A vector is replaced only when all its elements were read.
  auto shortVector = MakeReader(FromHex("03 00 00 00 01 00 00 00"));
  // The count of 3 needs twelve bytes and only four follow. The one element that can be read must
  // not reach the vector.
  std::vector<u32> values{5, 6};
  EXPECT_THROW(PersistVector<u32>(shortVector.Get(), &values), Persist::ExTruncated);
  EXPECT_EQ(values, (std::vector<u32>{5, 6}));
}

// Works only if a node gets its index before its fields are handled. Otherwise writing would
// follow next back to the same node without end, and reading would find no object 0 to refer to.
TEST_F(PersistStream, SelfReferenceReadsAsTheSameObject) {
  Node n;
  n.next = &n;
  const ByteVec bytes = WriteAll([&](IPersistStream* s) { s->ObjectRef(&n); });
  EXPECT_EQ(Hex(bytes), "65 64 6F 6E 00 00 00 00 61 63 73 65 00 00 00 00 61 76 6E 69 61 76 6E 69");
  auto reader = MakeReader(bytes);
  Node* read = nullptr;
  PersistObjectRef(reader.Get(), read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->next, read);
  reader->DeleteObjectsRead();
}

TEST_F(PersistStream, SharedObjectsAreHeldByTheReaderUntilItGoes) {
  RCPtr<Leaf> leaf(new Leaf());
  leaf->x = 3;
  // A second handle to the same object, so the second write becomes a back-reference.
  RCPtr<Leaf> same = leaf;
  const ByteVec bytes = WriteAll([&](IPersistStream* s) {
    PersistObject(s, leaf);
    PersistObject(s, same);
  });
  RCPtr<Leaf> first, second;
  {
    auto reader = MakeReader(bytes);
    PersistObject(reader.Get(), first);
    PersistObject(reader.Get(), second);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The three holders are first, second and the reader itself; once the reader is gone two
    // remain.
    EXPECT_EQ(first->GetRefCount(), 3u);
  }
  EXPECT_EQ(first->GetRefCount(), 2u);
  EXPECT_EQ(first->x, 3);
  // A null record releases the previous object of the field.
  auto reader = MakeReader(FromHex("61 76 6E 69"));
  PersistObject(reader.Get(), second);
  EXPECT_FALSE(second);
  EXPECT_EQ(first->GetRefCount(), 1u);
}

TEST_F(PersistStream, ObjectIndicesThroughTheCurrentStreams) {
  Node a, b, c;
  a.next = &b;
  const ByteVec bytes = WriteAll([&](IPersistStream* s) {
    // The result -2 stands for both cases, no current writer and an object the writer has not met,
    // as for c below.
    EXPECT_EQ(FindWrittenObjectIndex(&a), -2);  // no current writer
    SetCurrentPersistWriter(dynamic_cast<CStreamPSWrite*>(s));
    s->ObjectRef(&a);
    EXPECT_EQ(FindWrittenObjectIndex(&a), 0);
    // b was never passed to the stream directly; it got index 1 when a.next was followed.
    EXPECT_EQ(FindWrittenObjectIndex(&b), 1);
    EXPECT_EQ(FindWrittenObjectIndex(&c), -2);
    // Reset while the stream still exists, so that no later lookup finds a writer that is gone.
    SetCurrentPersistWriter(nullptr);
  });
  auto reader = MakeReader(bytes);
  SetCurrentPersistReader(reader.Get());
  Node* read = nullptr;
  PersistObjectRef(reader.Get(), read);
  EXPECT_EQ(FindReadObject(0), read);
  EXPECT_EQ(FindReadObject(1), read->next);
  EXPECT_EQ(FindReadObject(2), nullptr);
  SetCurrentPersistReader(nullptr);
  // The same index gave an object a moment ago, so the lookup depends on the current reader alone.
  EXPECT_EQ(FindReadObject(0), nullptr);
  reader->DeleteObjectsRead();
}

TEST_F(PersistStream, FactoryRegistration) {
  IPersistFactory* factory = GetPersistFactory();
  // There is one factory per process, so registrations made here would be seen by later tests.
  EXPECT_EQ(factory, GetPersistFactory());
  EXPECT_EQ(factory->Create(FourCC("none")), nullptr);
  // Plain and shared classes are looked up separately: "node" is known, but only as a plain class.
  EXPECT_FALSE(factory->CreateShared(FourCC("node")));
  IPersistent* node = factory->Create(FourCC("node"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetClassId(), FourCC("node"));
  // Create hands over ownership, and no reader lists this object, so the test deletes it.
  delete node;
  // A later registration replaces the creator of the id.
  factory->Register(FourCC("tmp_"), []() -> IPersistent* { return new Node(); });
  factory->Register(FourCC("tmp_"), []() -> IPersistent* { return new Record(); });
  IPersistent* replaced = factory->Create(FourCC("tmp_"));
  EXPECT_NE(dynamic_cast<Record*>(replaced), nullptr);
  delete replaced;
  // Registering a null creator makes the id unknown again.
  factory->Register(FourCC("tmp_"), nullptr);
  EXPECT_EQ(factory->Create(FourCC("tmp_")), nullptr);
}

TEST(FourCC, ValuesAndTexts) {
  // The first character takes the highest byte: 'i' is 0x69 and 'a' is 0x61. FourCCText reverses
  // this and writes unprintable bytes as \x escapes.
  EXPECT_EQ(FourCC("inva"), 0x696E7661u);
  EXPECT_EQ(Persist::kPlainRefTag, 0x65736361u);
  EXPECT_EQ(Persist::kSharedRefTag, 0x65736372u);
  EXPECT_EQ(FourCCText(FourCC("gobj")), "gobj");
  EXPECT_EQ(FourCCText(0x41000A42), "A\\x00\\x0AB");
}

namespace {

// Runs the function on a thread with a 2 MiB stack and waits for it.
void RunOnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread receives only a pointer to the caller's function object, which stays valid because
  // the join below comes before the return.
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A chain of nodes, each the next of the one before: "node", value, then the next.
ByteVec NestedNodes(size_t depth) {
  ByteVec bytes;
  const ByteVec head = FromHex("65 64 6F 6E 00 00 00 00");
  const ByteVec tail = FromHex("61 76 6E 69 61 76 6E 69 61 76 6E 69");
  for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), head.begin(), head.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());  // the last node's next, other, leaf
  for (size_t i = 1; i < depth; ++i) bytes.insert(bytes.end(), tail.begin(), tail.begin() + 8);
  return bytes;
}

}  // namespace

TEST_F(PersistStream, NestingBeyondTheStackFailsCleanly) {
  RunOnSmallStack([] {
    // A moderate depth loads.
    auto reader = MakeReader(NestedNodes(1000));
    Node* root = nullptr;
    PersistObjectRef(reader.Get(), root);
    EXPECT_EQ(reader->GetObjectCount(), 1000u);
    reader->DeleteObjectsRead();
    // A depth that would overflow the stack fails instead.
    auto deep = MakeReader(NestedNodes(300000));
    // Clears the node left from the first read, so that the check below shows the failed read
    // stored nothing.
    root = nullptr;
    // With 2 MiB for 300000 levels, each level would have about 7 bytes of stack, so plain
    // recursion cannot get through.
    EXPECT_THROW(PersistObjectRef(deep.Get(), root), Persist::ExTooDeep);
    EXPECT_EQ(root, nullptr);
    deep->DeleteObjectsRead();
    // So does writing a chain that deep.
    std::vector<Node> chain(300000);
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
    EXPECT_THROW(WriteAll([&](IPersistStream* s) { s->ObjectRef(&chain[0]); }), Persist::ExTooDeep);
  });
}

TEST_F(PersistStream, CreateStreamModes) {
  RCPtr<IBlock> block = CreateMemBlock();
  EXPECT_FALSE(CreatePersistStream(0, block)->IsWriting());
  EXPECT_TRUE(CreatePersistStream(1, block)->IsWriting());
  // Counted after the two temporary streams are gone. A refused mode must not leave a reference to
  // the block behind.
  const u32 refs = block->GetRefCount();
  for (i32 mode : {2, -1}) {
    EXPECT_THROW(CreatePersistStream(mode, block), Persist::ExBadMode) << mode;
    EXPECT_EQ(block->GetRefCount(), refs);
  }
  EXPECT_EQ(block->GetSize(), 0u);  // creating streams wrote nothing
}

TEST_F(PersistStream, WriterGrowsTheBlockAndReaderStartsAtZero) {
  // Eight thousand values cross the block's first growth step.
  std::vector<u32> values(8000);
  // The product wraps modulo 2^32. As the multiplier is odd, all values differ, so a misplaced
  // element would be noticed.
  for (u32 i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
  RCPtr<IBlock> block = CreateMemBlock();
  {
    RCPtr<IPersistStream> writer = CreatePersistStream(1, block);
    PersistVector<u32>(writer.Get(), &values);
  }
  // Four bytes of count and 8000 elements of four bytes make 32004.
  EXPECT_EQ(block->GetSize(), 4u + 4u * 8000u);
  std::vector<u32> read;
  RCPtr<IPersistStream> reader = CreatePersistStream(0, block);
  PersistVector<u32>(reader.Get(), &read);
  EXPECT_EQ(read, values);
  u8 beyond = 0;
  // One more byte must fail, which shows that the reader consumed exactly what was written.
  EXPECT_THROW(reader->UInt8(&beyond), Persist::ExTruncated);
}
