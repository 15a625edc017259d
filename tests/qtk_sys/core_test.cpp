/*
 * Checks the base layer: the replaceable process allocator behind operator new, reference counting
 * with RCPtr, interned strings, exceptions that remember their throw site, and small utilities.
 * Several tests change process-wide state, such as g_pAllocator or the crash flag, and put it back
 * before they end. Object lifetime is observed from outside, through counters that destructors
 * increment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/memAlloc.h"

using namespace QTK;

TEST(Allocator, StandardAllocatorIsInstalledBeforeMain) {
  ASSERT_NE(g_pAllocator, nullptr);
  // Zero is expected although the test framework has allocated by now, so this figure does not
  // measure live memory.
  EXPECT_EQ(g_pAllocator->GetUsedMemory(), 0u);
  int local = 0;
  // A stack address was never handed out by the allocator and still passes, so a true result here
  // does not prove that a pointer came from the heap.
  EXPECT_TRUE(g_pAllocator->IsValidBlock(&local));
  EXPECT_TRUE(g_pAllocator->IsValidBlock(nullptr));
  EXPECT_TRUE(g_pAllocator->CheckAll());
}

TEST(Allocator, NewAndDeleteGoThroughTheProcessAllocator) {
  // Free counts only non-null pointers, so deleting nullptr below leaves the count at 1.
  struct Counting : CStdAllocator {
    int allocs = 0, frees = 0;
    void* Alloc(size_t n) override { ++allocs; return CStdAllocator::Alloc(n); }
    void Free(void* p) override { if (p) ++frees; CStdAllocator::Free(p); }
  } counting;
  IAllocator* saved = g_pAllocator;
  g_pAllocator = &counting;
  // Direct calls: a new-expression paired with its delete may be elided.
  void* p = ::operator new(sizeof(int));
  ::operator delete(p);
  ::operator delete(nullptr);
  // Restored before the expectations, since an assertion may itself allocate and would then change
  // the counts.
  g_pAllocator = saved;
  EXPECT_EQ(counting.allocs, 1);
  EXPECT_EQ(counting.frees, 1);
}

TEST(Allocator, NewThrowsWhileAllocReturnsNullOnExhaustion) {
  // Alloc fails for any size, while Free is inherited unchanged.
  struct Exhausted : CStdAllocator {
    void* Alloc(size_t) override { return nullptr; }
  } exhausted;
  IAllocator* saved = g_pAllocator;
  g_pAllocator = &exhausted;
  EXPECT_EQ(QTK::Alloc(16), nullptr);
  // The result is kept in a flag and checked later: an assertion that allocated while this
  // allocator is installed would throw too.
  bool threw = false;
  try {
    void* p = ::operator new(sizeof(int));
    ::operator delete(p);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  // The nothrow form must turn the same failure into a null pointer instead of std::bad_alloc.
  void* q = ::operator new(sizeof(int), std::nothrow);
  g_pAllocator = saved;
  EXPECT_TRUE(threw);
  EXPECT_EQ(q, nullptr);
}

TEST(Allocator, NoLeakReportAfterACrash) {
  // Counts reports until SuppressReports is called, then ignores further requests.
  struct Reporting : CStdAllocator {
    int reports = 0;
    bool suppressed = false;
    void ReportLeaks() override { if (!suppressed) ++reports; }
    void SuppressReports() override { suppressed = true; }
  } reporting;
  IAllocator* saved = g_pAllocator;
  g_pAllocator = &reporting;
  ReportLeaksAtExit();
  EXPECT_EQ(reporting.reports, 1);
  // The flag is set before EndAllocWindowOnCrash, which must lead to SuppressReports. The second
  // ReportLeaksAtExit then leaves the count at 1. The flag is cleared again so that later tests do
  // not run in a crash state.
  Debug::g_crashInProgress = true;
  EndAllocWindowOnCrash();
  ReportLeaksAtExit();
  Debug::g_crashInProgress = false;
  g_pAllocator = saved;
  EXPECT_EQ(reporting.reports, 1);
  EXPECT_TRUE(reporting.suppressed);
}

namespace {
// The destructor reports to a counter owned by the test, which can still be read once the object
// is gone.
struct Tracked : CRefCounted {
  explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
  ~Tracked() override { ++*m_destroyed; }
  int* m_destroyed;
};
// Virtual inheritance gives a class with several such interfaces a single IRefCounted base, and
// therefore one count. Without it, Square would hold separate bases and a conversion to
// IRefCounted would be ambiguous.
struct IShape : virtual IRefCounted {
  virtual int Sides() const = 0;
};
struct IColour : virtual IRefCounted {
  virtual int Colour() const = 0;
};
struct Square : IShape, IColour, CRefCounted {
  explicit Square(int* destroyed) : m_destroyed(destroyed) {}
  ~Square() override { ++*m_destroyed; }
  int Sides() const override { return 4; }
  int Colour() const override { return 7; }
  int* m_destroyed;
};
}  // namespace

TEST(RefCounted, NewObjectHasNoReferenceAndLastReleaseDestroys) {
  int destroyed = 0;
  // A raw new starts at 0, so the creator owns no reference yet. The counts run 0, 1, 2, 1, 0, and
  // the last step deletes t, which must not be used afterwards.
  Tracked* t = new Tracked(&destroyed);
  EXPECT_EQ(t->GetRefCount(), 0u);
  EXPECT_EQ(t->AddRef(), 1u);
  EXPECT_EQ(t->AddRef(), 2u);
  EXPECT_EQ(t->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(t->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, SeveralInterfacesShareOneCountAndTheMostDerivedDestructorRuns) {
  int destroyed = 0;
  {
    RCPtr<IShape> shape(new Square(&destroyed));
    // Cross-cast between two unrelated interfaces of the same Square. The second pointer raises
    // the shared count to 2; after shape lets go it is 1, and the object dies at the closing brace
    // through IColour.
    RCPtr<IColour> colour(dynamic_cast<IColour*>(shape.Get()));
    EXPECT_EQ(shape->GetRefCount(), 2u);
    EXPECT_EQ(colour->Colour(), 7);
    shape.Release();
    EXPECT_FALSE(shape);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(colour->GetRefCount(), 1u);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RCPtr, CopyAssignSelfAssignAndMove) {
  int destroyed = 0;
  RCPtr<Tracked> a(new Tracked(&destroyed));
  EXPECT_EQ(a->GetRefCount(), 1u);
  RCPtr<Tracked>& alias = a;
  a = alias;  // self-assignment keeps the object and its count
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(a->GetRefCount(), 1u);
  // Assigning the pointer already held is the risky case: releasing the old reference before
  // adding the new one would take the count from 1 to 0 and destroy the object.
  a = a.Get();
  EXPECT_EQ(a->GetRefCount(), 1u);
  {
    RCPtr<Tracked> b(a);
    EXPECT_EQ(a->GetRefCount(), 2u);
    // A move hands over b's reference without adding one, so the count stays at 2 and drops to 1
    // when c leaves scope.
    RCPtr<Tracked> c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(a->GetRefCount(), 2u);
  }
  EXPECT_EQ(a->GetRefCount(), 1u);
  RCPtr<Tracked> other(new Tracked(&destroyed));
  a = other;  // the old object goes, the new one is shared
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(other->GetRefCount(), 2u);
  // The second object goes from 2 to 1 here and to 0 in the next line, which makes two
  // destructions in total.
  a = nullptr;
  other.Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(StringId, InterningIdentityAndCase) {
  // The temporary string holds the same text at another address and is gone after this
  // declaration, so equal pointers mean both ids refer to the table's copy.
  StringId a("abc"), b(std::string("abc").c_str()), upper("ABC");
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_NE(a, upper);
  EXPECT_EQ(StringId(""), StringId());
  EXPECT_EQ(StringId(nullptr), StringId());
  // The null string is an ordinary text of its own, distinct from the empty id that nullptr and ""
  // give.
  EXPECT_NE(StringId::NullString(), StringId());
  EXPECT_EQ(StringId::NullString(), StringId("___null_string___"));
  const char high[] = "\xc3\xa9t\xe9\xff";
  StringId h(high);
  EXPECT_EQ(std::strcmp(h.c_str(), high), 0);
  EXPECT_NE(h.c_str(), high);  // the id points at the table's copy
}

TEST(StringId, ConcurrentInterningYieldsOneIdPerText) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends only to its own element, so the
  // vectors need no lock. They are read after the joins.
  std::vector<std::vector<const char*>> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 500; ++i) {
        seen[t].push_back(StringId(("concurrent-" + std::to_string(i)).c_str()).c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  // Compares addresses, not characters: the same 500 texts must have given the same pointers in
  // every thread.
  for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(StringId, Fnv1Hash) {
  // With no bytes to mix in, the starting value is returned unchanged.
  EXPECT_EQ(HashFNV1("", 0), 2166136261u);
  // One step by hand: (2166136261 * 16777619) ^ 'a'.
  EXPECT_EQ(HashFNV1("a", 1), (2166136261u * 16777619u) ^ 0x61u);
  // Bytes above 127 are sign-extended before the exclusive-or.
  EXPECT_EQ(HashFNV1("\x80", 1), (2166136261u * 16777619u) ^ 0xffffff80u);
}

namespace {
struct ExSample : Exception {
  std::string What() const override { return "sample"; }
};
}  // namespace

TEST(Exception, CopiesKeepTheThrowSite) {
  int line = 0;
  ExSample copy;
  try {
    // The throw must stay on the line directly below, or the expected number no longer matches.
    line = __LINE__ + 1;
    QTK_THROW(ExSample());
  } catch (const ExSample& caught) {
    ExSample e(caught);  // a copy, as a catch by value makes
    // Overwrites the recorded throw site before the assignment, which must take the file and line
    // from e and not pick up 999.
    SetThrowSite("elsewhere.cpp", 999);  // a later throw site
    copy = e;
  }
  EXPECT_EQ(copy.GetLine(), line);
  EXPECT_NE(std::string(copy.GetFile()).find("core_test.cpp"), std::string::npos);
  EXPECT_EQ(copy.What(), "sample");
  try {
    // Caught by reference to the base, so the object is not sliced and both What and the
    // dynamic_cast reach ExCritical.
    QTK_THROW(ExCritical("out of luck"));
  } catch (const Exception& e) {
    EXPECT_EQ(e.What(), "out of luck");
    const auto* critical = dynamic_cast<const ExCritical*>(&e);
    ASSERT_NE(critical, nullptr);
    EXPECT_EQ(critical->GetMessage(), "out of luck");
  }
}

TEST(Util, FormatStringIsBounded) {
  EXPECT_EQ(FormatString("%d-%s", 42, "x"), "42-x");
  // The width asks for 19999 spaces and then the digit. The cut at 16383 characters drops the
  // digit, so only spaces remain.
  std::string big = FormatString("%20000d", 1);
  EXPECT_EQ(big.size(), 16383u);
  EXPECT_EQ(big, std::string(16383, ' '));
  EXPECT_EQ(FormatString("%s", ""), "");
}

TEST(Util, ToLowerChangesOnlyAsciiLetters) {
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z' and would expose a range that is off by
  // one. Bytes above 127 must pass through unchanged.
  EXPECT_EQ(ToLower("AbC-Z@[\xc3\x89\xff"), std::string("abc-z@[\xc3\x89\xff"));
}

TEST(Util, LocalTimeFieldsAreInRange) {
  DateTime d = DateTime::Now();
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_LE(d.dayOfWeek, 6);
  EXPECT_GE(d.day, 1);
  EXPECT_GE(d.year, 2020);
  DateTime e;
  EXPECT_EQ(e.year, 0);
  CopySystemTime(e, d);
  EXPECT_EQ(std::memcmp(&e, &d, sizeof d), 0);
}

TEST(Util, CriticalSectionIsReentrantAndScoped) {
  CriticalSection cs;
  cs.Init();
  {
    CriticalSection::Scoped outer(cs);
    // Second entry by the same thread; a lock that is not reentrant would hang here.
    CriticalSection::Scoped inner(cs);
  }
  try {
    CriticalSection::Scoped guard(cs);
    // Leaves the scope by exception, so the guard's destructor has to release the section during
    // unwinding.
    throw 1;
  } catch (int) {
  }
  bool entered = false;
  std::thread([&] {
    // Tried from another thread on purpose: the section is reentrant, so this thread could enter
    // even if a guard had left it locked.
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  }).join();
  EXPECT_TRUE(entered);
  cs.Delete();
}
