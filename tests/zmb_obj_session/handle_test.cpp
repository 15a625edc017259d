// The handle table: issuing and freeing, stale handles, the statistics line and
// the save section with its checks.
#include <gtest/gtest.h>

#include <string>

#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obServices.h"
#include "zmb_obj_session/harness.h"

namespace ZMBTest {
namespace {

using ZMB::Handle;
using ZMB::HandleManager;

// A table of AsyncHandles 3 and PoolSize 8: indices -3 ... 4.
class HandleTableTest : public ::testing::Test {
 protected:
  // One index is always 0 and never issued, so the highest index is PoolSize - AsyncHandles - 1,
  // here 8 - 3 - 1 = 4. Create also sets the global g_pHandleManager, and Destroy clears it again
  // for the next test.
  void SetUp() override { table = HandleManager::Create(8, 3); }
  void TearDown() override { HandleManager::Destroy(); }

  // A new object with its handle, as the object constructor makes it.
  Handle Make(TestObject& object) {
    // AllocAsync returns index 0 when its queue is empty, and the object then holds handle 0,
    // meaning none. Otherwise the handle is index * 256 + generation.
    const i32 index = table->AllocAsync(&object);
    object.handle = index ? table->MakeHandle(index) : 0;
    return object.handle;
  }
  // Destroys the object's side of its handle, as the object destructor does.
  void Release(TestObject& object) {
    // Validate may write 0 into the handle it is given, so it works on a copy. Without this check
    // a stale handle would free a slot that has since gone to another object.
    Handle h = object.handle;
    if (ZMB::HandleIndex(h) != 0 && table->Validate(h)) {
      if (ZMB::HandleIndex(h) > 0)
        table->FreeSync(ZMB::HandleIndex(h));
      else
        table->FreeAsync(ZMB::HandleIndex(h));
    }
    object.handle = 0;
  }

  // Not owned here: it is the table that Create made and Destroy ends, so a test that destroys the
  // table midway must assign the new one for TearDown and Make to work.
  HandleManager* table = nullptr;
};

TEST_F(HandleTableTest, IssuesFromTheQueueAndStaleHandlesResolveToNone) {
  EXPECT_EQ(ZMB::g_pHandleManager, table);
  EXPECT_EQ(table->GetLowestIndex(), -3);
  EXPECT_EQ(table->GetHighestIndex(), 4);
  TestObject a, b, c, d;
  // A fresh table hands out -1, -2, -3 in that order, all at generation 0, so the first handle is
  // -1 * 256 + 0 = -256.
  EXPECT_EQ(Make(a), -256);
  EXPECT_EQ(Make(b), -512);
  EXPECT_EQ(Make(c), -768);
  TestObject none;
  EXPECT_EQ(table->AllocAsync(&none), 0) << "the asynchronous queue is empty";

  const Handle oldB = b.handle;
  // Freeing raises the slot's generation from 0 to 1. As the queue was empty, -2 is now its only
  // entry and the next object must get it.
  Release(b);
  EXPECT_EQ(table->GetGeneration(-2), 1);
  EXPECT_EQ(Make(d), -511);  // -2 * 256 + 1
  // Resolve takes the handle by reference and clears a stale one, so the constant oldB is copied
  // first.
  Handle kept = oldB;
  EXPECT_EQ(table->Resolve(kept), nullptr);
  EXPECT_EQ(kept, 0) << "a stale handle is cleared where it is held";

  Handle h = a.handle;
  EXPECT_EQ(table->Resolve(h), &a);
  h = d.handle;
  EXPECT_EQ(table->Resolve(h), &d);
  EXPECT_EQ(h, -511);
}

TEST_F(HandleTableTest, FreedSlotsComeBackInTheOrderTheyWereFreed) {
  // Three objects use up all asynchronous slots, so the queue holds only what is freed below. It
  // works first in, first out: -1 was freed before -3 and is issued first, each at generation 1.
  TestObject objects[3];
  for (TestObject& o : objects) Make(o);
  Release(objects[0]);  // index -1
  Release(objects[2]);  // index -3
  TestObject first, second;
  EXPECT_EQ(Make(first), -255);   // -1 * 256 + 1
  EXPECT_EQ(Make(second), -767);  // -3 * 256 + 1
}

TEST_F(HandleTableTest, ResolveAndValidateOfOddHandles) {
  struct Case {
    Handle handle;
    Handle after;  // what the holder's copy becomes
  };
  // The index is the handle divided by 256, rounded down, and the rest is the generation: 5 is
  // index 0 with generation 5, while -1 * 256 + 7 = -249 is index -1 with generation 7, where the
  // fresh slot has 0.
  const Case cases[] = {
      {0, 0},            // none stays none
      {5, 5},            // index 0 is left alone
      {-4 * 256, 0},     // below the lowest index
      {5 * 256, 0},      // above the highest index
      {-1 * 256 + 7, 0}, // another generation
      {3 * 256, 3 * 256},  // a free synchronous slot of the current generation: no object, kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    Handle h = c.handle;
    EXPECT_EQ(table->Resolve(h), nullptr);
    EXPECT_EQ(h, c.after);
    // Resolve may have cleared the copy, so Validate starts again from the original. Both must
    // leave the same value behind, also for the free slot, which has no object but whose handle is
    // still current.
    h = c.handle;
    table->Validate(h);
    EXPECT_EQ(h, c.after);
  }
}

TEST_F(HandleTableTest, TwoHundredFiftySixCyclesBringAGenerationBack) {
  TestObject o;
  // Each call overwrites o.handle, yet the slots stay taken. With -2 and -3 never freed, the queue
  // holds nothing but -1 after each FreeAsync below.
  Make(o);
  Make(o);
  Make(o);  // the queue now hands -1 out again after each free
  // The generation is one byte and each free adds 1, so the 256th free wraps it from 255 to 0.
  // Index -1 then makes -256 again, equal to the very first handle: a stale handle is told apart
  // only while its slot has been freed fewer than 256 times since.
  for (int cycle = 0; cycle < 256; ++cycle) {
    table->FreeAsync(-1);
    EXPECT_EQ(table->AllocAsync(&o), -1);
  }
  EXPECT_EQ(table->GetGeneration(-1), 0);
  EXPECT_EQ(table->MakeHandle(-1), -256);
}

TEST_F(HandleTableTest, StatisticsLine) {
  TestObject a, b;
  Make(a);
  Make(b);
  EXPECT_EQ(table->FormatStats(), "Allocated sync: 0 (out of 4), Allocated async 2 (out of 3)\n");
  // The line goes to the log in the category "Handle".
  QTK::Debug::SetDebuggerOutput(true);
  // Debugger output ends up on stderr, so it has to be switched on before the capture and off
  // afterwards to keep later tests quiet.
  testing::internal::CaptureStderr();
  table->LogStats();
  ZMB::LogHandleStatsOnCrash();
  const std::string err = testing::internal::GetCapturedStderr();
  QTK::Debug::SetDebuggerOutput(false);
  EXPECT_NE(err.find("[Handle] Allocated sync: 0 (out of 4), Allocated async 2 (out of 3)"), std::string::npos)
      << err;
  EXPECT_EQ(table->GetStats(0, 0), "") << "the statistics report gets nothing";
}

TEST_F(HandleTableTest, SavingAStaleHandleWritesZero) {
  TestObject a;
  Make(a);
  Handle stale = a.handle;
  Release(a);
  Handle live = -512;  // generation 0 of index -2: current, though free
  // PersistHandle checks the handle as it writes, and clears the caller's stale copy too. Being
  // current is enough for a handle to be kept: -512 has no object, but is written as 0xFFFFFE00,
  // low byte first.
  const Bytes bytes = Write([&](QTK::IPersistStream* s) {
    table->PersistHandle(s, stale);
    table->PersistHandle(s, live);
  });
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0x00, 0xFE, 0xFF, 0xFF}));
}

TEST_F(HandleTableTest, ReadingAHandleRestoresItsGeneration) {
  Bytes bytes;
  PutU32(bytes, static_cast<u32>(-2 * 256 + 9));
  PutU32(bytes, static_cast<u32>(7 * 256 + 3));  // outside the table
  Handle inside = 0, outside = 0;
  // Reading sets the slot's generation from the handle, -503 giving index -2 generation 9, so the
  // handle is current before its object exists. Index 7 is above the highest index 4 and is read
  // as 0, with no slot touched.
  Read(bytes, [&](QTK::IPersistStream* s) {
    table->PersistHandle(s, inside);
    table->PersistHandle(s, outside);
  });
  EXPECT_EQ(inside, -2 * 256 + 9);
  EXPECT_EQ(table->GetGeneration(-2), 9);
  EXPECT_EQ(outside, 0);
  for (i32 index = -3; index <= 4; ++index)
    if (index != -2) {
      EXPECT_EQ(table->GetGeneration(index), 0) << index;
    }
  // The owner read with that handle claims the slot.
  TestObject owner;
  // Claim puts the object into the slot only under the generation that the read restored, 9. The
  // handle with generation 8 is refused.
  EXPECT_TRUE(table->Claim(inside, &owner));
  EXPECT_EQ(table->Resolve(inside), &owner);
  EXPECT_FALSE(table->Claim(-2 * 256 + 8, &owner));
}

TEST_F(HandleTableTest, SectionRoundTripsThroughAStream) {
  TestObject objects[3];
  for (TestObject& o : objects) Make(o);
  Release(objects[1]);  // -2 at generation 1 on the queue
  const Bytes saved = Write([&](QTK::IPersistStream* s) { table->Persist(s); });
  // Only free slots are written: two counts of 4 bytes, then per free slot a 4-byte index and a
  // 1-byte generation. That is 8 + 5 * 5 = 33 bytes.
  EXPECT_EQ(saved.size(), 8u + 5u * 5u) << "the counts, 1 asynchronous and 4 synchronous entries";

  HandleManager::Destroy();
  table = HandleManager::Create(8, 3);
  TestObject other;
  Make(other);  // disturb the fresh table: reading replaces its queues and counts
  Read(saved, [&](QTK::IPersistStream* s) { table->Persist(s); });
  EXPECT_EQ(table->FormatStats(), "Allocated sync: 0 (out of 4), Allocated async 2 (out of 3)\n");
  EXPECT_EQ(Write([&](QTK::IPersistStream* s) { table->Persist(s); }), saved);
  TestObject next;
  EXPECT_EQ(Make(next), -511);
}

TEST_F(HandleTableTest, SectionOfAFullTableRoundTrips) {
  TestObject objects[3];
  for (TestObject& o : objects) Make(o);
  Release(objects[2]);
  Release(objects[0]);
  const Bytes saved = Write([&](QTK::IPersistStream* s) { table->Persist(s); });
  Bytes expected;
  // The counts of slots in use come first, asynchronous then synchronous. The free entries follow
  // in queue order, -3 before -1 because it was freed first, and then the whole synchronous queue.
  PutU32(expected, 1);
  PutU32(expected, 0);
  PutEntry(expected, -3, 1);
  PutEntry(expected, -1, 1);
  for (i32 index = 1; index <= 4; ++index) PutEntry(expected, index, 0);
  EXPECT_EQ(saved, expected);

  table->Reset();
  Read(saved, [&](QTK::IPersistStream* s) { table->Persist(s); });
  EXPECT_EQ(table->GetAsyncInUse(), 1u);
  EXPECT_EQ(table->GetGeneration(-3), 1);
  // The queue order is the saved one; -2 is on neither queue until its owner claims it.
  TestObject x, y, z;
  EXPECT_EQ(Make(x), -767);
  EXPECT_EQ(Make(y), -255);
  EXPECT_EQ(table->AllocAsync(&z), 0);
}

TEST_F(HandleTableTest, DamagedSectionsFailAndChangeNothing) {
  struct Case {
    const char* what;
    u32 asyncInUse;
    u32 syncInUse;
    std::vector<std::pair<i32, u8>> entries;
  };
  const std::vector<std::pair<i32, u8>> syncSide = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  // Takes the list by value, so each case gets its own copy with the four intact synchronous
  // entries behind the asynchronous ones under test.
  auto with = [&](std::vector<std::pair<i32, u8>> async) {
    async.insert(async.end(), syncSide.begin(), syncSide.end());
    return async;
  };
  // The counts fix how many entries follow, capacity minus in use. With 2 asynchronous slots in
  // use, 3 - 2 = 1 asynchronous and 4 synchronous entries are expected, so the last case ends four
  // entries early.
  const Case cases[] = {
      {"asynchronous count over capacity", 4, 0, syncSide},
      {"synchronous count over capacity", 3, 5, {}},
      {"index 0", 2, 0, with({{0, 0}})},
      {"synchronous index on the asynchronous queue", 2, 0, with({{2, 0}})},
      {"asynchronous index on the synchronous queue", 3, 0, {{1, 0}, {2, 0}, {-1, 0}, {4, 0}}},
      {"repeated index", 1, 0, with({{-1, 0}, {-1, 5}})},
      {"below the lowest index", 2, 0, with({{-4, 0}})},
      {"above the highest index", 3, 0, {{1, 0}, {2, 0}, {5, 0}, {4, 0}}},
      {"cut short", 2, 0, {{-1, 0}}},
  };
  TestObject a;
  Make(a);
  const Bytes before = Write([&](QTK::IPersistStream* s) { table->Persist(s); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    PutU32(bytes, c.asyncInUse);
    PutU32(bytes, c.syncInUse);
    for (const auto& [index, generation] : c.entries) PutEntry(bytes, index, generation);
    EXPECT_THROW(Read(bytes, [&](QTK::IPersistStream* s) { table->Persist(s); }), QTK::Exception);
    // Writing the section again compares counts, queue order and generations at once. Object
    // pointers are not part of it, so the live handle is resolved separately.
    EXPECT_EQ(Write([&](QTK::IPersistStream* s) { table->Persist(s); }), before);
    Handle h = a.handle;
    EXPECT_EQ(table->Resolve(h), &a);
  }
}

TEST(HandleTableSize, UsableSizesAndTheMessageOfOthers) {
  struct Case {
    i32 poolSize;
    i32 asyncHandles;
    bool usable;
  };
  // The limits come from handles being 32-bit: the highest index 8388609 - 1 - 1 = 8388607 times
  // 256 plus 255 is exactly 2147483647, and the lowest, -8388608 * 256, is exactly -2147483648.
  // One slot more on either side overflows. At least one asynchronous slot is needed, but 2 and 1
  // leave no synchronous ones and are still usable.
  const Case cases[] = {
      {8, 3, true},        {2, 1, true},       {4, 3, true},         {65536, 4096, true},
      {0, 0, false},       {5, 0, false},      {3, 3, false},        {1, 1, false},
      {-8, 3, false},      {8, -3, false},     {8388609, 1, true},   {8388610, 1, false},
      {8388609, 8388608, true}, {8388610, 8388609, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.poolSize << ", " << c.asyncHandles);
    EXPECT_EQ(HandleManager::IsUsableSize(c.poolSize, c.asyncHandles), c.usable);
    // Usable sizes stop here, so the largest tables are never really created.
    if (c.usable) continue;
    try {
      HandleManager::Create(c.poolSize, c.asyncHandles);
      ADD_FAILURE() << "no exception";
    } catch (const ZMB::ExHandleTableSize& e) {
      EXPECT_NE(e.What().find("PoolSize"), std::string::npos);
      EXPECT_NE(e.What().find("AsyncHandles"), std::string::npos);
    }
    EXPECT_EQ(ZMB::g_pHandleManager, nullptr);
  }
}

TEST(HandleTableSize, CreateReadsTheConfiguration) {
  QTK::RCPtr<QTK::IIni> config = QTK::CreateIni();
  config->SetInt("HandleManager", "PoolSize", 16);
  config->SetInt("HandleManager", "AsyncHandles", 5);
  HandleManager* table = HandleManager::Create(*config);
  EXPECT_EQ(table->GetLowestIndex(), -5);
  EXPECT_EQ(table->GetHighestIndex(), 10);
  HandleManager::Destroy();
  EXPECT_EQ(ZMB::g_pHandleManager, nullptr);
  // PoolSize alone is not enough: a missing AsyncHandles does not fall back to a usable size.
  config->DeleteKey("HandleManager", "AsyncHandles");
  EXPECT_THROW(HandleManager::Create(*config), ZMB::ExHandleTableSize);
}

TEST(HandleServices, TheClassSystemResolvesThroughTheTable) {
  ZMB::InstallEngineObjectServices();
  ZMB::IObjectServices* services = ZMB::GetObjectServices();
  ASSERT_NE(services, nullptr);
  Handle h = -256;
  // The services object is fetched before any table exists and kept for the calls after Create, so
  // it has to look up the current table on each call.
  EXPECT_EQ(services->ResolveHandle(h), nullptr);
  EXPECT_EQ(h, 0) << "without a table every handle is stale";
  HandleManager* table = HandleManager::Create(8, 3);
  TestObject a;
  a.handle = table->MakeHandle(table->AllocAsync(&a));
  h = a.handle;
  EXPECT_EQ(services->ResolveHandle(h), &a);
  h = a.handle + 1;
  EXPECT_EQ(services->ResolveHandle(h), nullptr);
  EXPECT_EQ(h, 0);
  h = -512;  // a free slot of the right generation
  EXPECT_EQ(services->ResolveHandle(h), nullptr);
  EXPECT_EQ(h, -512);
  HandleManager::Destroy();
  ZMB::SetObjectServices(nullptr);
}

}  // namespace
}  // namespace ZMBTest
