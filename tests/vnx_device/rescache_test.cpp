// The resource cache template: shared entries, retried loads, the folder
// prefix, exact keys and the flush warning.
#include <gtest/gtest.h>

#include <set>

#include "vnx/device/crResCache.h"
#include "vnx/device/crLog.h"

namespace {

struct Thing : QTK::CRefCounted {
  // Keeps the full path that Load received, which lets the test see the folder prefix.
  std::string path;
};
using Handle = QTK::RCPtr<Thing>;

std::vector<std::string> g_lines;
// The echo hook takes a plain function pointer, so the lines have to go to a global and not to a
// capture.
void Collect(const char* text) { g_lines.emplace_back(text); }

// A cache over an imaginary disk: files lists the paths that exist and loads records each attempt,
// failed ones included. A Get that adds nothing to loads was served from an entry.
class ThingCache : public VNX::ResCache<Handle> {
 public:
  ThingCache() : ResCache(&VNX::g_dcVNX) {}
  // Flush must run here, while the overrides still exist. In the base destructor a virtual call
  // would no longer reach this class's Release and GetRefCount.
  ~ThingCache() { Flush(); }
  bool Load(const char* path, Handle& out, int) override {
    loads.push_back(path);
    if (!files.count(path)) return false;
    auto* t = new Thing();
    t->path = path;
    out = t;
    return true;
  }
  void Release(Handle& h) override { h.Release(); }
  // An empty handle counts as 0 instead of being dereferenced.
  int GetRefCount(const Handle& h) override { return h.Get() ? int(h->GetRefCount()) : 0; }
  std::set<std::string> files;
  std::vector<std::string> loads;
};

TEST(ResCache, SharedEntriesRetriesFolderAndExactKeys) {
  ThingCache cache;
  cache.files = {"a.mat", "shaders/s.fx", "shaders/shaders/s.fx", "A.mat"};
  Handle first, second;
  ASSERT_TRUE(cache.Get("a.mat", first));
  ASSERT_TRUE(cache.Get("a.mat", second));
  EXPECT_EQ(first.Get(), second.Get());
  // The three references are first, second and the cache's own entry.
  EXPECT_EQ(first->GetRefCount(), 3u);
  EXPECT_EQ(cache.loads.size(), 1u);

  Handle keep = first;
  Handle none;
  EXPECT_FALSE(cache.Get("missing.mat", none));
  EXPECT_EQ(none.Get(), nullptr);
  // The file appears only after the failed Get, so the next success shows that a failure is not
  // remembered.
  cache.files.insert("missing.mat");
  EXPECT_TRUE(cache.Get("missing.mat", none)) << "a failed load is tried again";

  Handle upper;
  ASSERT_TRUE(cache.Get("A.mat", upper));
  EXPECT_NE(upper.Get(), first.Get()) << "keys are case-sensitive";

  cache.SetFolder("shaders/");
  Handle s, ss;
  ASSERT_TRUE(cache.Get("s.fx", s));
  EXPECT_EQ(s->path, "shaders/s.fx");
  ASSERT_TRUE(cache.Get("shaders/s.fx", ss));
  EXPECT_EQ(ss->path, "shaders/shaders/s.fx") << "the folder is put in front once more";
  // The five are a.mat, missing.mat, A.mat and the two s.fx paths. The repeated a.mat and the
  // failed first try of missing.mat add nothing.
  EXPECT_EQ(cache.GetAddedCount(), 5u);

  const std::string tooLong(300, 'x');
  EXPECT_FALSE(cache.Get(tooLong.c_str(), none));
}

TEST(ResCache, FlushWarnsOnceForAnEntryStillHeld) {
  ThingCache cache;
  cache.files = {"held", "alone"};
  Handle held, alone;
  ASSERT_TRUE(cache.Get("held", held));
  ASSERT_TRUE(cache.Get("alone", alone));
  // This leaves the cache as the sole owner of 'alone' (count 1), while 'held' has count 2, so
  // just one warning is due.
  alone.Release();
  g_lines.clear();
  const QTK::u32 flags = VNX::g_dcVNX.flags;
  // Bit 0 of the flags lets the category's text reach the echo hook. The old flags are put back
  // before the assertions, so a failed one cannot leave them changed.
  VNX::g_dcVNX.flags |= 1;
  QTK::Debug::SetConsoleEchoError(&Collect);
  cache.Flush();
  QTK::Debug::SetConsoleEchoError(nullptr);
  VNX::g_dcVNX.flags = flags;
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("ResCache: object with ref count > 1 - 'held'"), std::string::npos) << g_lines[0];
  EXPECT_EQ(held->GetRefCount(), 1u) << "the caller's object stays usable";
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  Handle again;
  ASSERT_TRUE(cache.Get("held", again));
  // The old object is still alive through held, so the new one cannot reuse its address and the
  // comparison is meaningful.
  EXPECT_NE(again.Get(), held.Get()) << "after a flush the next Get loads again";
}

}  // namespace
