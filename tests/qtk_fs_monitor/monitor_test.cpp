/*
 * Checks that file changes in a watched folder reach listeners as merged batches, under virtual
 * paths. Each test makes real changes in a temporary folder, then polls the monitor and inspects
 * what a recorder collected. The watch map must be filled before a monitor is built, and delivery
 * happens while polling, so a test that expects silence has to poll for longer than the notify
 * interval. The watch map, the interval, the global monitor and the current folder are shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/monitor/fsChangeMonitor.h"

using namespace QTK;
namespace stdfs = std::filesystem;

namespace {

// Appends every batch to one list, so a test can judge the sum of what arrived without depending
// on how it was split.
struct Recorder : IChangeNotificationsMonitor {
  void OnChanges(const std::list<FileChange>& changes) override {
    ++batches;
    all.insert(all.end(), changes.begin(), changes.end());
  }
  int batches = 0;
  std::list<FileChange> all;
};

// The disk as the global file system, run from a temporary folder whose "data"
// folder is watched as the virtual folder "data".
class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vostrel-monitor-XXXXXX";
    m_root = mkdtemp(dir);
    m_cwd = stdfs::current_path();
    stdfs::current_path(m_root);
    stdfs::create_directories("data/sub");
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    dispatch->Mount(CreateOSFileSystem(), "");
    FS::Init(dispatch.Get());
    g_WatchFolders.clear();
    // Maps the real folder to its virtual name; this is why the expected paths start with "data/"
    // and not with the temporary root.
    g_WatchFolders[m_root + "/data"] = "data";
    FileChangeMonitor::SetNotifyInterval(100);
  }
  // The global monitor goes first, while the watched folder and the file system still exist.
  void TearDown() override {
    FileChangeMonitor::DestroyGlobal();
    g_WatchFolders.clear();
    FS::Done();
    stdfs::current_path(m_cwd);
    stdfs::remove_all(m_root);
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // Polls until a change has been delivered (or two seconds have passed).
  static void PollUntilBatch(FileChangeMonitor& monitor, Recorder& r) {
    // The deadline turns a lost notification into a failed expectation instead of an endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (r.all.empty() && std::chrono::steady_clock::now() < end) {
      monitor.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Polls through two whole intervals, so that everything noticed is flushed.
  static void PollTwoIntervals(FileChangeMonitor& monitor) {
    // 250 ms at an interval of 100 ms covers two full intervals with 50 ms to spare.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < end) {
      monitor.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string m_root, m_cwd;
};

}  // namespace

TEST_F(Monitor, ChangesArriveOncePerBatchWithTheRightKind) {
  Write("data/keep.lua", "1");
  Write("data/gone.lua", "1");
  // The monitor starts after the first two files exist, so their creation is not reported and
  // later writes count as modifications.
  FileChangeMonitor monitor({"data/ShaderCache"});
  ASSERT_EQ(monitor.GetWatchedFolderCount(), 1u);
  Recorder r;
  monitor.AddListener(&r);
  Write("data/keep.lua", "2");
  Write("data/keep.lua", "3");  // saved twice: one change
  Write("data/new.lua", "1");
  Write("data/new.lua", "2");  // created, then modified: created
  Write("data/gone.lua", "2");
  stdfs::remove("data/gone.lua");  // modified, then deleted: deleted
  Write("data/sub/deep.lua", "x");
  stdfs::create_directories("data/ShaderCache");
  stdfs::create_directories("data/ShaderCacheOld");
  Write("data/ShaderCache/a.bin", "x");
  Write("data/ShaderCacheOld/b.bin", "x");  // a plain prefix: excluded too
  Write("data/brief.lua", "x");
  stdfs::remove("data/brief.lua");  // created and deleted again: the probe drops it
  PollUntilBatch(monitor, r);
  std::list<FileChange> expected = {{"data/keep.lua", FileChange::kModified},
                                    {"data/new.lua", FileChange::kCreated},
                                    {"data/gone.lua", FileChange::kDeleted},
                                    {"data/sub/deep.lua", FileChange::kCreated}};
  std::list<FileChange> got = r.all;
  // Both lists are sorted by path because the order within a batch is not part of what is tested.
  got.sort([](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  expected.sort([](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  EXPECT_EQ(got, expected);
}

TEST_F(Monitor, RenamesReportNeitherName) {
  Write("data/old.lua", "1");
  FileChangeMonitor monitor({});
  Recorder r;
  monitor.AddListener(&r);
  stdfs::rename("data/old.lua", "data/new.lua");
  // Silence can only be shown by waiting, so this polls for a fixed time and not until something
  // arrives.
  PollTwoIntervals(monitor);
  EXPECT_TRUE(r.all.empty());
}

TEST_F(Monitor, FoldersMadeLaterAreWatched) {
  FileChangeMonitor monitor({});
  Recorder r;
  monitor.AddListener(&r);
  // No poll runs between making the folders and writing the file, so the monitor must also find
  // what a new folder already contains.
  stdfs::create_directories("data/later/inner");
  Write("data/later/inner/x.xml", "<a/>");
  PollUntilBatch(monitor, r);
  // Exactly one change: the two new folders are not reported themselves.
  ASSERT_EQ(r.all.size(), 1u);
  EXPECT_EQ(r.all.front(), (FileChange{"data/later/inner/x.xml", FileChange::kCreated}));
}

TEST_F(Monitor, AFileStillBeingWrittenIsHeldBack) {
  FileChangeMonitor monitor({});
  Recorder r;
  monitor.AddListener(&r);
  // A raw descriptor keeps the file open for writing after the data is written; the Write helper
  // would close it at once.
  const int fd = ::open("data/big.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  PollTwoIntervals(monitor);
  EXPECT_TRUE(r.all.empty());
  ::close(fd);
  PollUntilBatch(monitor, r);
  ASSERT_EQ(r.all.size(), 1u);
  // The change held back is still reported as a creation, although the closing came much later.
  EXPECT_EQ(r.all.front(), (FileChange{"data/big.dat", FileChange::kCreated}));
}

TEST_F(Monitor, ListenersExclusionsAndTheGlobalMonitor) {
  // Without a global monitor there is nothing to add to, and the result is -1 as an unsigned
  // value, 4294967295.
  EXPECT_EQ(FileChangeMonitor::AddListenerGlobal(nullptr), static_cast<u32>(-1));
  FileChangeMonitor::PollGlobal();  // none: nothing happens
  FileChangeMonitor::CreateGlobal({});
  Recorder a, b;
  EXPECT_EQ(FileChangeMonitor::AddListenerGlobal(&a), 0u);
  // Adding the same listener again returns its existing index, and the later count of one change
  // shows that it is not notified twice.
  EXPECT_EQ(FileChangeMonitor::AddListenerGlobal(&a), 0u);
  EXPECT_EQ(FileChangeMonitor::AddListenerGlobal(&b), 1u);
  // An exclusion added after the monitor was created still applies to changes made from then on.
  FileChangeMonitor::AddExclusionGlobal("data/sub");
  Write("data/sub/x", "1");
  Write("data/y", "1");
  PollUntilBatch(*FileChangeMonitor::GetGlobal(), b);
  ASSERT_EQ(a.all.size(), 1u);
  EXPECT_EQ(a.all.front().path, "data/y");
  EXPECT_EQ(b.all, a.all);
}

TEST_F(Monitor, MissingAndRemovedFoldersStopReporting) {
  g_WatchFolders[m_root + "/absent"] = "absent";
  FileChangeMonitor monitor({});
  // The map has two entries, but the folder that does not exist is not counted.
  EXPECT_EQ(monitor.GetWatchedFolderCount(), 1u);
  Recorder r;
  monitor.AddListener(&r);
  stdfs::remove_all("data");
  PollTwoIntervals(monitor);
  stdfs::create_directories("data");
  Write("data/after.lua", "1");
  PollTwoIntervals(monitor);
  // Deletions from the removed folder may be delivered, so the check is limited to the file
  // written after a folder of the same name was made again.
  for (const FileChange& c : r.all) EXPECT_NE(c.path, "data/after.lua");
}

TEST_F(Monitor, BatchesWithoutListenersAreDiscarded) {
  FileChangeMonitor monitor({});
  Write("data/z", "1");
  // The change is flushed while nobody listens; a listener added afterwards must not receive it
  // late.
  PollTwoIntervals(monitor);
  Recorder r;
  monitor.AddListener(&r);
  PollTwoIntervals(monitor);
  EXPECT_TRUE(r.all.empty());
}
