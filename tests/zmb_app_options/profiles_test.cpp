// User profiles: the first start, adding, switching and deleting, the files and
// the mount of the current profile, and damaged profile files.
#include "zmb_app_options/fixture.h"

namespace ZMB::Test {
namespace {

// Follows the profiles through three places that have to agree: the list in memory, the folders on
// disk and the current.ini file that names the selected folder. LoadUsers rebuilds the list from
// the folders and picks the current profile; adding, switching and deleting then change some or
// all of the three. CurrentIni shows what the file records and MountShows which folder the mount
// leads to. Reading them apart from the index matters, since deleting the current profile leaves
// the file naming a folder that is gone.
class ProfilesTest : public OptionsTest {
 protected:
  std::string CurrentIni() {
    RCPtr<QTK::IIni> ini = QTK::LoadIni(kCurrentUserIniPath);
    const char* text = ini->GetString("player", "current");
    // A missing key gives a null pointer, from which a string must not be built.
    return text ? text : "<none>";
  }
  // Writes a marker through the mount and says which profile folder got it.
  bool MountShows(const std::string& folder) {
    // The counter outlives the call, so a marker written by an earlier check cannot make a later
    // one pass.
    static int marker = 0;
    const std::string name = "marker" + std::to_string(++marker) + ".txt";
    WriteFile((std::string(kCurrentUserMount) + "/" + name).c_str(), "x");
    return QTK::FS::Exists((folder + "/" + name).c_str());
  }
  std::vector<std::string> Folders() {
    std::vector<std::string> folders;
    // Keeps the order of the list, so an index into the result is also a profile index.
    for (u32 i = 0; i < GetUserCount(); ++i) folders.push_back(GetUser(i)->folder);
    return folders;
  }
};

TEST_F(ProfilesTest, FirstStartCreatesProfileOneCurrentAndMounted) {
  LoadUsers();
  ASSERT_EQ(GetUserCount(), 1u);
  const UserProfile& user = *GetCurrentUser();
  EXPECT_EQ(user.folder, "AppData/Users/1");
  EXPECT_EQ(GetCurrentUserIndex(), 0u);
  // The profile is stored packed, while current.ini is plain text.
  EXPECT_EQ(ReadFile("AppData/Users/1/user.ini", true).substr(0, 4), "LZSS");
  EXPECT_EQ(ReadFile(kCurrentUserIniPath, true).substr(0, 1), "[");
  EXPECT_EQ(CurrentIni(), "AppData/Users/1");
  EXPECT_TRUE(MountShows("AppData/Users/1"));

  RCPtr<QTK::IIni> ini = QTK::LoadIni("AppData/Users/1/user.ini");
  EXPECT_STREQ(ini->GetString("user", "country"), kDefaultUserCountry);
  // The default name is translated when the profile is created, so the file holds the translated
  // text and not the key.
  EXPECT_STREQ(ini->GetString("user", "name"), QTK::Translate(kDefaultUserName).c_str());
  const std::string uid = ini->GetString("user", "uid");
  EXPECT_EQ(uid.size(), 19u);
  EXPECT_EQ(uid.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(uid, user.uid);
  for (int i = 0; i < kUserSeedCount; ++i)
    EXPECT_EQ(ini->GetInt("user", ("seed" + std::to_string(i)).c_str()), user.seed[static_cast<size_t>(i)]);
  // An empty list still writes its size, but no numbered key.
  EXPECT_EQ(ini->GetInt("data1", "size"), 0);
  EXPECT_FALSE(ini->HasKey("data1", "0"));
}

TEST_F(ProfilesTest, ProfilesLoadBackWithListsButWithoutComment) {
  LoadUsers();
  UserProfile& user = *GetCurrentUser();
  user.name = "Ada";
  user.comment = "only in memory";
  // An empty entry must keep its place, and an equals sign inside a value must not be taken for
  // the separator.
  user.data1 = {"first", "", "third = with equals"};
  user.data3 = {"x"};
  SaveUserIni(user, user.folder);
  // A copy is needed: user refers into the list that LoadUsers is about to rebuild.
  const UserProfile saved = user;

  LoadUsers();
  ASSERT_EQ(GetUserCount(), 1u);
  const UserProfile& loaded = *GetUser(0);
  EXPECT_EQ(loaded.name, "Ada");
  // SaveUserIni leaves the comment out, so it is lost on loading.
  EXPECT_EQ(loaded.comment, "");
  EXPECT_EQ(loaded.uid, saved.uid);
  EXPECT_EQ(loaded.seed, saved.seed);
  EXPECT_EQ(loaded.data1, saved.data1);
  EXPECT_TRUE(loaded.data2.empty());
  EXPECT_EQ(loaded.data3, saved.data3);
}

TEST_F(ProfilesTest, NewFoldersAreNumberedAboveTheHighest) {
  struct Case {
    std::vector<std::string> folders;  // existing folders (with user.ini unless marked '-')
    std::string expected;
    u32 count;  // profiles after adding
  };
  // Numbers are compared as numbers: 10 beats 9, which a comparison as text would reverse, and the
  // next is 11. The folder x is a profile without a number, so it adds to the count and not to the
  // numbering. Folder 9 has no user.ini and is no profile, yet its number is taken, so the new one
  // is 10 while the count is just 2.
  const std::vector<Case> cases = {
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "AppData/Users/11", 11},
      {{"2", "x"}, "AppData/Users/3", 3},
      {{"4", "-9"}, "AppData/Users/10", 2},
  };
  for (const Case& c : cases) {
    // Folders left by the case before would raise the highest number and the count.
    if (QTK::FS::Exists("AppData/Users")) QTK::FS::DeleteTree("AppData/Users");
    for (const std::string& folder : c.folders) {
      const bool bare = folder[0] == '-';
      const std::string path = std::string(kUsersFolder) + (bare ? folder.substr(1) : folder);
      QTK::FS::CreatePath(path.c_str());
      if (!bare) {
        UserProfile profile = NewUserProfile();
        SaveUserIni(profile, path);
      }
    }
    LoadUsers();
    AddNewUser();
    EXPECT_EQ(GetCurrentUser()->folder, c.expected);
    EXPECT_EQ(GetUserCount(), c.count);
    // A new profile goes to the end of the list and becomes current at once.
    EXPECT_EQ(GetCurrentUserIndex(), c.count - 1);
    EXPECT_EQ(CurrentIni(), c.expected);
    EXPECT_TRUE(MountShows(c.expected));
  }
}

TEST_F(ProfilesTest, SwitchingAndDeletingFollowTheCurrentIndex) {
  LoadUsers();
  AddNewUser();
  AddNewUser();
  AddNewUser();
  EXPECT_EQ(Folders(), (std::vector<std::string>{"AppData/Users/1", "AppData/Users/2", "AppData/Users/3",
                                                 "AppData/Users/4"}));
  SetCurrentUser(2);
  EXPECT_EQ(GetCurrentUserIndex(), 2u);
  EXPECT_EQ(CurrentIni(), "AppData/Users/3");
  EXPECT_TRUE(MountShows("AppData/Users/3"));

  // An index outside the list changes and writes nothing.
  SetCurrentUser(9);
  EXPECT_EQ(GetCurrentUserIndex(), 2u);
  EXPECT_EQ(CurrentIni(), "AppData/Users/3");

  // Deleting one below the current moves the index down; the files stay.
  DeleteUser(0);
  EXPECT_EQ(GetCurrentUserIndex(), 1u);
  EXPECT_EQ(GetCurrentUser()->folder, "AppData/Users/3");
  // The deleted profile's folder is gone from disk. current.ini needs no new text, since it names
  // a folder and not an index.
  EXPECT_FALSE(QTK::FS::Exists("AppData/Users/1"));
  EXPECT_EQ(CurrentIni(), "AppData/Users/3");

  // Deleting one above the current changes nothing but the list.
  DeleteUser(2);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"AppData/Users/2", "AppData/Users/3"}));
  EXPECT_EQ(GetCurrentUserIndex(), 1u);

  // Deleting the current one makes profile 0 current in memory only.
  DeleteUser(1);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"AppData/Users/2"}));
  EXPECT_EQ(GetCurrentUserIndex(), 0u);
  EXPECT_FALSE(QTK::FS::Exists("AppData/Users/3"));
  // The file still names the deleted folder although profile 0 is current, which sets up the next
  // start below.
  EXPECT_EQ(CurrentIni(), "AppData/Users/3");

  // The next start finds no such folder and takes profile 0, leaving the file.
  LoadUsers();
  EXPECT_EQ(GetCurrentUserIndex(), 0u);
  EXPECT_EQ(GetCurrentUser()->folder, "AppData/Users/2");
  EXPECT_EQ(CurrentIni(), "AppData/Users/3");
  EXPECT_TRUE(MountShows("AppData/Users/2"));

  // A current.ini naming another profile selects it.
  AddNewUser();
  SetCurrentUser(0);
  LoadUsers();
  EXPECT_EQ(GetCurrentUser()->folder, "AppData/Users/2");
  SetCurrentUser(1);
  LoadUsers();
  EXPECT_EQ(GetCurrentUser()->folder, "AppData/Users/3");

  // Deleting every profile leaves nothing mounted and no current profile.
  DeleteUser(1);
  DeleteUser(0);
  EXPECT_EQ(GetUserCount(), 0u);
  EXPECT_EQ(GetCurrentUser(), nullptr);
  // Must do nothing without a current profile; the mount point does not exist afterwards.
  MountCurrentUser();
  EXPECT_FALSE(QTK::FS::Exists(kCurrentUserMount));
  // An index past the end deletes nothing.
  DeleteUser(5);
}

TEST_F(ProfilesTest, DamagedProfileFilesFallBackToDefaults) {
  QTK::FS::CreatePath("AppData/Users/1");
  QTK::FS::CreatePath("AppData/Users/2");
  QTK::FS::CreatePath("AppData/Users/3");
  WriteFile("AppData/Users/1/user.ini", std::string("LZSS\x00\x80\x00\x00\x09\x00\x00\x00", 12));
  // The sizes do not fit the keys. data1 claims two billion entries but has two keys, size and 0,
  // so the list is cut to two: a and an empty string. A negative size gives an empty list, and a
  // size of 2 with a single entry fills the gap with an empty string.
  WriteFile("AppData/Users/2/user.ini",
            "[user]\nname=Bob\n[data1]\nsize=2000000000\n0=a\n[data2]\nsize=-4\n0=b\n[data3]\nsize=2\n0=c\n");
  WriteFile("AppData/Users/3/user.ini", std::string("\x00\xff\x10[user\n=\n==\n[", 13));
  // With current.ini unreadable as well, the choice falls to profile 0.
  WriteFile(kCurrentUserIniPath, std::string("LZSS\x01", 5));
  LoadUsers();
  ASSERT_EQ(GetUserCount(), 3u);
  std::map<std::string, const UserProfile*> byFolder;
  // Looked up by folder, so the checks do not depend on the order in which the folders are found.
  for (u32 i = 0; i < 3; ++i) byFolder[GetUser(i)->folder] = GetUser(i);
  const UserProfile& damaged = *byFolder.at("AppData/Users/1");
  EXPECT_EQ(damaged.country, kDefaultUserCountry);
  EXPECT_EQ(damaged.uid.size(), 19u);
  const UserProfile& bob = *byFolder.at("AppData/Users/2");
  EXPECT_EQ(bob.name, "Bob");
  EXPECT_EQ(bob.data1, (std::vector<std::string>{"a", ""}));  // cut to the section's keys
  EXPECT_TRUE(bob.data2.empty());
  EXPECT_EQ(bob.data3, (std::vector<std::string>{"c", ""}));
  // Unlike the packed file, which falls back to defaults such as the country, this one ends up
  // with an empty name.
  EXPECT_EQ(byFolder.at("AppData/Users/3")->name, "");
  EXPECT_EQ(GetCurrentUserIndex(), 0u);
  // The damaged file itself is left for the player to recover.
  EXPECT_EQ(ReadFile("AppData/Users/1/user.ini", true).size(), 12u);
}

TEST_F(ProfilesTest, StringListsWriteSizeAndNumberedKeys) {
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  WriteIniStringList(*ini, "list", {"a", "b"});
  WriteIniStringList(*ini, "empty", {});
  std::string text;
  ini->SaveToText(text);
  EXPECT_NE(text.find("[list]"), std::string::npos);
  // Keys are numbered from 0, so the second entry is under 1.
  EXPECT_STREQ(ini->GetString("list", "1"), "b");
  EXPECT_EQ(ini->GetInt("list", "size"), 2);
  EXPECT_EQ(ini->GetInt("empty", "size"), 0);
  RCPtr<QTK::IIni::IEnum> keys;
  ini->EnumKeys("empty", keys);
  int count = 0;
  while (keys->Next()) ++count;
  // The one key is size.
  EXPECT_EQ(count, 1);
  // Starts with an old entry to show that reading replaces the list and does not add to it.
  std::vector<std::string> read = {"old"};
  ReadIniStringList(*ini, "list", read);
  EXPECT_EQ(read, (std::vector<std::string>{"a", "b"}));
  // A missing section also empties the list, so old entries do not survive.
  ReadIniStringList(*ini, "missing", read);
  EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace ZMB::Test
