/*
 * Checks a hash table that chains entries through a link field inside the entries themselves.
 * Entries are hashed by key length, so a test picks its collisions by choosing keys of equal
 * length. Destroying a table releases what is still in it, so tests with entries on the stack
 * replace the default free function with a counter or with none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qtk/sys/ini/crHashTable.h"
#include "qtk/sys/memAlloc.h"
#include <memory>

namespace {

struct Entry {
  int payload;
  Entry* link;  // not the first field: exercises the link offset
  const char* key;
};

// With four buckets, "abc" and "xyz" both land in bucket 3.
QTK::u32 HashKey(const void* key, QTK::u32 buckets) {
  const char* text = static_cast<const Entry*>(key)->key;
  return static_cast<QTK::u32>(std::strlen(text)) % buckets;
}

int CompareKey(const void* a, const void* b) {
  return std::strcmp(static_cast<const Entry*>(a)->key, static_cast<const Entry*>(b)->key);
}

int g_freed = 0;
void CountFree(void*, void*) { ++g_freed; }

QTK::CHashTable* MakeTable(QTK::u32 buckets = 4) {
  auto* table = new QTK::CHashTable(buckets, &HashKey, &CompareKey);
  // The key is the whole entry: offset 0; the link lives at its own offset.
  table->SetOffsets(offsetof(Entry, link), 0);
  table->SetFreeFunction(&CountFree);
  return table;
}

TEST(HashTable, EqualKeysNewestFirstAndRemoveRevealsOlder) {
  std::unique_ptr<QTK::CHashTable> table(MakeTable());
  Entry first{1, nullptr, "alpha"}, second{2, nullptr, "alpha"}, other{3, nullptr, "beta!"};
  table->Insert(&first);
  table->Insert(&other);
  table->Insert(&second);
  EXPECT_EQ(table->GetCount(), 3u);
  Entry probe{0, nullptr, "alpha"};
  // Insertion puts an entry at the head of its chain, so among equal keys the newest is found
  // first.
  EXPECT_EQ(table->Find(&probe), &second);
  g_freed = 0;
  EXPECT_EQ(table->Remove(&probe), 0);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(table->Find(&probe), &first);
  EXPECT_EQ(table->GetCount(), 2u);

  Entry absent{0, nullptr, "gamma"};
  // Remove returns 0 when it took an entry out and 1 when the key wasn't there; a miss frees
  // nothing.
  EXPECT_EQ(table->Remove(&absent), 1);
  EXPECT_EQ(table->GetCount(), 2u);
  EXPECT_EQ(g_freed, 1);
  table->SetFreeFunction(nullptr);
}

TEST(HashTable, FindReportsTheLinkThatPointsToTheResult) {
  std::unique_ptr<QTK::CHashTable> table(MakeTable());
  Entry probe{0, nullptr, "abc"};
  void** link = nullptr;
  // An empty bucket: the link is the bucket head itself, and it is null.
  EXPECT_EQ(table->Find(&probe, &link), nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(*link, nullptr);
  void** head = link;

  Entry a{1, nullptr, "abc"}, b{2, nullptr, "xyz"};  // same length: same bucket
  table->Insert(&a);
  table->Insert(&b);
  EXPECT_EQ(table->Find(&probe, &link), &a);
  // The chain now runs from the bucket head to b and then to a, so the pointer leading to a is b's
  // link field.
  EXPECT_EQ(link, reinterpret_cast<void**>(&b.link));
  Entry probeB{0, nullptr, "xyz"};
  EXPECT_EQ(table->Find(&probeB, &link), &b);
  EXPECT_EQ(link, head);
  Entry miss{0, nullptr, "qqq"};
  EXPECT_EQ(table->FindInBucket(&miss, table->Bucket(&miss), &link), nullptr);
  // After a miss the link is the null one at the end of the chain, here that of the last entry, a.
  EXPECT_EQ(link, reinterpret_cast<void**>(&a.link));
  table->SetFreeFunction(nullptr);
}

TEST(HashTable, ClearWithoutFreeFunctionLeavesEntriesAlone) {
  std::unique_ptr<QTK::CHashTable> table(MakeTable());
  table->SetFreeFunction(nullptr);
  Entry a{7, nullptr, "one"}, b{8, nullptr, "two"};
  table->Insert(&a);
  table->Insert(&b);
  table->Clear();
  EXPECT_EQ(table->GetCount(), 0u);
  EXPECT_EQ(a.payload, 7);
  EXPECT_EQ(std::strcmp(b.key, "two"), 0);
  Entry probe{0, nullptr, "one"};
  EXPECT_EQ(table->Find(&probe), nullptr);

  // With a free function every entry is handed to it.
  table->SetFreeFunction(&CountFree);
  table->Insert(&a);
  table->Insert(&b);
  g_freed = 0;
  table->Clear();
  EXPECT_EQ(g_freed, 2);
  table->SetFreeFunction(nullptr);
}

TEST(HashTable, RebaseFollowsEntriesMovedAsABlock) {
  std::unique_ptr<QTK::CHashTable> table(MakeTable(2));
  table->SetFreeFunction(nullptr);
  std::vector<Entry> before = {{1, nullptr, "a"}, {2, nullptr, "bb"}, {3, nullptr, "c"}, {4, nullptr, "dd"}};
  for (Entry& e : before) table->Insert(&e);
  std::vector<Entry> after(before);  // the links still point into `before`
  // The table gets the distance in bytes between the two arrays. With two buckets, "a" and "c"
  // share one chain and "bb" and "dd" the other, so bucket heads and the links inside entries both
  // have to be shifted.
  table->Rebase(reinterpret_cast<char*>(after.data()) - reinterpret_cast<char*>(before.data()));
  for (const Entry& e : before) {
    Entry probe{0, nullptr, e.key};
    EXPECT_EQ(table->Find(&probe), &after[&e - before.data()]) << e.key;
  }
}

TEST(HashTable, UnlinkRemovesExactlyTheGivenEntry) {
  std::unique_ptr<QTK::CHashTable> table(MakeTable());
  table->SetFreeFunction(nullptr);
  Entry older{1, nullptr, "k"}, newer{2, nullptr, "k"};
  table->Insert(&older);
  table->Insert(&newer);
  // Goes by address, not by key: the older entry lies behind a newer one with an equal key, and a
  // second attempt finds nothing.
  EXPECT_TRUE(table->Unlink(&older));
  EXPECT_FALSE(table->Unlink(&older));
  Entry probe{0, nullptr, "k"};
  EXPECT_EQ(table->Find(&probe), &newer);
  EXPECT_EQ(table->GetCount(), 1u);
}

TEST(HashTable, DefaultFreeReturnsEntriesToTheProcessAllocator) {
  // Entries from the process allocator are freed by the table (checked by the
  // leak checker of the sanitizer build).
  auto* table = new QTK::CHashTable(8, &HashKey, &CompareKey);
  table->SetOffsets(offsetof(Entry, link), 0);
  for (int i = 0; i < 5; ++i) {
    // The default free function returns entries to this allocator, so they must come from it.
    auto* e = static_cast<Entry*>(QTK::Alloc(sizeof(Entry)));
    e->payload = i;
    e->key = "key";
    table->Insert(e);
  }
  EXPECT_EQ(table->GetCount(), 5u);
  // All five entries share one key and so one chain, which the destructor has to walk while
  // freeing it.
  delete table;
}

}  // namespace
