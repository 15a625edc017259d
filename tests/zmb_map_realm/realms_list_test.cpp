// The realms list: entries and the default of a realms file, the skipped
// entries' log lines, the lookups and the process-wide list.
#include <gtest/gtest.h>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "zmb/map/mpRealmsBrowser.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using RealmTest::LogCollector;

// Every test gets a new fixture with its own in-memory file system, but the realms list belongs to
// the process and outlives the fixture. Both must be reset in TearDown, or one test's entries
// would show up in the next.
class RealmsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture keeps its own reference to the file system given to Init, so tests can go on
    // adding files and folders through mem.
    mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    // The folders must exist before a load, because the loader skips an entry whose directory it
    // can't find. "Gone" is left out on purpose and serves as the missing one.
    for (const char* folder : {"Missions/Main/Coast", "Missions/Main/Hill", "Missions/Main/Dale"})
      mem->CreatePath(folder);
  }
  void TearDown() override {
    ZMB::ClearRealmsList();
    QTK::FS::Done();
  }
  void Write(const char* text) { mem->WriteFile("Missions/Main/realms.xml", text); }

  QTK::RCPtr<QTK::CMemFS> mem;
};

TEST_F(RealmsListTest, EntriesFoldersAndTheSelectedIndex) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
    // Expected index into the entries that were kept, not into the elements of the file. With a
    // skipped first element, the second one has index 0.
    QTK::i32 selected;
  };
  const Case cases[] = {
      // Two entries and no "default" select the first.
      {"<r><realm name='coast' dir='Coast' desc='a'/><realm name='hill' dir='Hill' desc='b'/></r>",
       {"Missions/Main/Coast/", "Missions/Main/Hill/"},
       0},
      // A "default" that names no entry selects the first.
      {"<r><realm name='coast' dir='Coast' desc='a'/><realm name='hill' dir='Hill' desc='b'/>"
       "<default realm='nope'/></r>",
       {"Missions/Main/Coast/", "Missions/Main/Hill/"},
       0},
      // One that names the second selects it, after the entries or before them.
      {"<r><realm name='coast' dir='Coast' desc='a'/><realm name='hill' dir='Hill' desc='b'/>"
       "<default realm='hill'/></r>",
       {"Missions/Main/Coast/", "Missions/Main/Hill/"},
       1},
      {"<r><default realm='hill'/><realm name='coast' dir='Coast' desc='a'/>"
       "<realm name='hill' dir='Hill/' desc='b'/></r>",
       {"Missions/Main/Coast/", "Missions/Main/Hill/"},
       1},
      // A later "default" replaces an earlier one; nesting is ignored.
      {"<r><default realm='hill'/><g><realm name='coast' dir='Coast' desc='a'/></g>"
       "<realm name='hill' dir='Hill' desc='b'/><default realm='coast'/></r>",
       {"Missions/Main/Coast/", "Missions/Main/Hill/"},
       0},
      // Names match letter case exactly: a "Realm" element is no entry.
      {"<r><Realm name='coast' dir='Coast' desc='a'/><realm name='hill' dir='Hill' desc='b'/></r>",
       {"Missions/Main/Hill/"},
       0},
      // Invalid entries are skipped.
      {"<r><realm dir='Coast' desc='no name'/><realm name='hill' desc='no dir'/>"
       "<realm name='dale' dir='Dale' desc=''/><realm name='gone' dir='Gone' desc='no folder'/></r>",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    ZMB::RealmInfoList list;
    // Starts at -1, which no case expects, so the check fails if the load leaves the index
    // unwritten. Even the case that keeps no entry expects 0.
    QTK::i32 selected = -1;
    // True means that the file was read, not that it held a usable entry: the last case returns
    // true with an empty list.
    ASSERT_TRUE(ZMB::LoadRealmsXml("Missions/Main/realms.xml", list, selected));
    std::vector<std::string> folders;
    // A folder is the directory of the realms file, then "dir", then exactly one slash. "Hill" and
    // "Hill/" therefore both give "Missions/Main/Hill/".
    for (const ZMB::RealmInfo& e : list) folders.push_back(e.folder);
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(RealmsListTest, SkippedEntriesAreLoggedWithTheirReason) {
  LogCollector log({&ZMB::g_dcRealmsBrowser});
  // The first four entries lack one thing each: the name, the directory, the folder on disk and
  // the description. Only "e" is complete.
  Write("<r><realm dir='Coast' desc='x'/><realm name='b' desc='x'/><realm name='c' dir='Gone' desc='x'/>"
        "<realm name='d' dir='Coast'/><realm name='e' dir='Hill' desc='The hill'/></r>");
  ZMB::RealmInfoList list;
  QTK::i32 selected = -1;
  ASSERT_TRUE(ZMB::LoadRealmsXml("Missions/Main/realms.xml", list, selected));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, QTK::StringId("e"));
  EXPECT_EQ(list[0].description, "The hill");
  EXPECT_EQ(LogCollector::Count("Realm name not set"), 1) << LogCollector::All();
  EXPECT_EQ(LogCollector::Count("Realm directory not set"), 1);
  EXPECT_EQ(LogCollector::Count("Realm directory does not exist: Missions/Main/Gone/"), 1);
  EXPECT_EQ(LogCollector::Count("Realm description not set"), 1);
  // The four reasons above add up to this total, so the valid entry logs nothing under this name.
  EXPECT_EQ(LogCollector::Count("realms_browser"), 4);

  // A missing file is reported by the return value and a log line, whereas malformed XML throws.
  EXPECT_FALSE(ZMB::LoadRealmsXml("Missions/None/realms.xml", list, selected));
  EXPECT_EQ(LogCollector::Count("Realms xml file does not exist: Missions/None/realms.xml"), 1);
}

TEST_F(RealmsListTest, AnXmlErrorThrowsAndKeepsTheEntriesReadBeforeIt) {
  // The text stops inside the second element's tag, after its last attribute. The first element is
  // already closed by then, so it alone reaches the list.
  Write("<r><realm name='coast' dir='Coast' desc='a'/><realm name='hill' dir='Hill' desc='b'");
  ZMB::RealmInfoList list;
  QTK::i32 selected = -1;
  EXPECT_ANY_THROW(ZMB::LoadRealmsXml("Missions/Main/realms.xml", list, selected));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].folder, "Missions/Main/Coast/");
}

TEST_F(RealmsListTest, TheGlobalListItsLookupsAndTheDefaultRealmOfAFile) {
  EXPECT_EQ(ZMB::GetCurrentRealmInfo(), nullptr);
  Write("<r><realm name='Coast' dir='Coast' desc='The coast'/><realm name='Hill' dir='Hill' desc='b'/>"
        "<realm name='Coast' dir='Dale' desc='again'/><default realm='Hill'/></r>");
  // The loaded flag has a call of its own, which here comes before any entry is read.
  ZMB::MarkRealmsListLoaded();
  EXPECT_TRUE(ZMB::IsRealmsListLoaded());
  // Both getters return references, so the same loader fills the process-wide list and its index
  // in place.
  ASSERT_TRUE(ZMB::LoadRealmsXml("Missions/Main/realms.xml", ZMB::GetRealmsList(), ZMB::GetSelectedRealmIndex()));
  ASSERT_NE(ZMB::GetCurrentRealmInfo(), nullptr);
  EXPECT_EQ(ZMB::GetCurrentRealmInfo()->name, QTK::StringId("Hill"));
  // Name lookups find the first of two entries of one name.
  const ZMB::RealmInfo* coast = ZMB::FindRealmInfo("COAST");
  ASSERT_NE(coast, nullptr);
  EXPECT_EQ(coast->folder, "Missions/Main/Coast/");
  EXPECT_EQ(ZMB::FindRealmById(QTK::StringId("Coast")), coast);
  // The two lookups differ in letter case: FindRealmInfo accepts "COAST" for "Coast", while
  // FindRealmById needs the exact spelling.
  EXPECT_EQ(ZMB::FindRealmById(QTK::StringId("COAST")), nullptr);
  EXPECT_EQ(ZMB::FindRealmInfo("nowhere"), nullptr);
  // Three entries have the indices 0 to 2, so 3 is the first one past the end. The lookup must
  // answer null there instead of reading beyond the list.
  ZMB::GetSelectedRealmIndex() = 3;
  EXPECT_EQ(ZMB::GetCurrentRealmInfo(), nullptr);

  // The default realm of a file leaves the global list alone.
  mem->CreatePath("Other/Bay");
  mem->WriteFile("Other/realms.xml", "<r><realm name='bay' dir='Bay' desc='The bay'/></r>");
  ZMB::RealmInfo info;
  ASSERT_TRUE(ZMB::GetDefaultRealm("Other/realms.xml", info));
  EXPECT_EQ(info.name, QTK::StringId("bay"));
  EXPECT_EQ(info.folder, "Other/Bay/");
  EXPECT_EQ(info.description, "The bay");
  EXPECT_EQ(ZMB::GetRealmsList().size(), 3u);
  // Neither entry is usable: one names a missing folder and the other has an empty name, which
  // counts as no name. Without a usable entry there is no default realm, and the call returns
  // false as it does for a missing file.
  mem->WriteFile("Other/realms.xml", "<r><realm name='bay' dir='Gone' desc='x'/><realm name='' dir='Bay' desc='x'/></r>");
  EXPECT_FALSE(ZMB::GetDefaultRealm("Other/realms.xml", info));
  EXPECT_FALSE(ZMB::GetDefaultRealm("Other/none.xml", info));

  // Clearing resets the entries, the index and the loaded flag together. The index was left at 3
  // above, so its return to 0 is a real change.
  ZMB::ClearRealmsList();
  EXPECT_TRUE(ZMB::GetRealmsList().empty());
  EXPECT_EQ(ZMB::GetSelectedRealmIndex(), 0);
  EXPECT_FALSE(ZMB::IsRealmsListLoaded());
  EXPECT_EQ(ZMB::GetCurrentRealmInfo(), nullptr);
}

}  // namespace
