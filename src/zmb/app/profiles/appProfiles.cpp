/*
 * Keeps the list of players in step with their folders on disk and one of those folders mounted
 * for the current player. LoadUsers reads the folders, adds a profile when it found none, settles
 * the current index and mounts. SetCurrentUser changes the index, the stored choice and the mount
 * together, and AddNewUser ends by calling it. DeleteUser touches only the list, the index and the
 * folder, so SetCurrentUser has to follow it to bring the stored choice and the mount into line.
 */
#include "zmb/app/profiles/appProfiles.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/lua/loc/qtkTranslate.h"

namespace ZMB {

namespace {

constexpr const char* kUsersFolderPath = "AppData/Users";  // kUsersFolder without its '/'

// Four 32-bit words of a fresh random id folded into one seed.
QTK::u32 NewIdSeed() {
  std::random_device device;
  QTK::u32 seed = 0;
  for (int i = 0; i < 4; ++i) seed ^= static_cast<QTK::u32>(device());
  return seed;
}

std::string UserIniPath(const std::string& folder) { return folder + "/user.ini"; }

// The ini of a file, or null when it cannot be read (logged).
QTK::RCPtr<QTK::IIni> TryLoadIni(const std::string& path) {
  try {
    return QTK::LoadIni(path.c_str());
  } catch (const QTK::Exception& e) {
    QTK_LOG(QTK::g_dcDebug, "%s cannot be read (%s); using the defaults\n", path.c_str(), e.What().c_str());
    return QTK::RCPtr<QTK::IIni>();
  }
}

std::string IniText(QTK::IIni& ini, const char* section, const char* key) {
  const char* text = ini.GetString(section, key);
  return text ? text : "";
}

std::string SeedKey(int index) { return QTK::FormatString("seed%d", index); }

}  // namespace

UserProfile NewUserProfile() {
  UserProfile profile;
  profile.name = QTK::Translate(kDefaultUserName);
  profile.country = kDefaultUserCountry;
  QTK::RandomGenMercenneTwister generator;
  generator.Seed(NewIdSeed());
  static const char kDigits[] = "0123456789";
  // The uid is built as text, so leading zeros are kept.
  for (int i = 0; i < kUserUidDigits; ++i) profile.uid += kDigits[generator.Random(10)];
  // The cast keeps the bits: a draw of 0xFFFFFFFF is held as -1.
  for (auto& value : profile.seed) value = static_cast<QTK::i32>(generator.Next());
  return profile;
}

// Keys of an earlier, longer list are not removed; "size" tells the reader where to stop.
void WriteIniStringList(QTK::IIni& ini, const char* section, const std::vector<std::string>& list) {
  ini.SetInt(section, "size", static_cast<QTK::i32>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) ini.SetString(section, std::to_string(i).c_str(), list[i].c_str());
}

void ReadIniStringList(QTK::IIni& ini, const char* section, std::vector<std::string>& list) {
  QTK::i32 size = ini.GetInt(section, "size");
  QTK::i32 keys = 0;
  QTK::RCPtr<QTK::IIni::IEnum> listing;
  ini.EnumKeys(section, listing);
  while (listing && listing->Next()) ++keys;
  // The count includes the "size" key itself: a size of 1000 in a section with "size", "0" and "1"
  // is cut to 3.
  if (size < 0 || size > keys) {
    QTK_LOG(QTK::g_dcDebug, "[%s] size %d does not match its %d keys\n", section, size, keys);
    size = size < 0 ? 0 : keys;
  }
  list.assign(static_cast<size_t>(size), std::string());
  for (QTK::i32 i = 0; i < size; ++i) list[static_cast<size_t>(i)] = IniText(ini, section, std::to_string(i).c_str());
}

void LoadUserIni(UserProfile& profile, const std::string& folder) {
  // Set before the file is read, so a profile whose ini cannot be read still knows its folder and
  // can be made current.
  profile.folder = folder;
  QTK::RCPtr<QTK::IIni> ini = TryLoadIni(UserIniPath(folder));
  if (!ini) return;
  profile.uid = IniText(*ini, "user", "uid");
  profile.name = IniText(*ini, "user", "name");
  profile.country = IniText(*ini, "user", "country");
  ReadIniStringList(*ini, "data1", profile.data1);
  ReadIniStringList(*ini, "data2", profile.data2);
  ReadIniStringList(*ini, "data3", profile.data3);
  for (int i = 0; i < kUserSeedCount; ++i)
    profile.seed[static_cast<size_t>(i)] = ini->GetInt("user", SeedKey(i).c_str());
}

void SaveUserIni(UserProfile& profile, const std::string& folder) {
  profile.folder = folder;
  QTK::FS::CreatePath(folder.c_str());
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->SetString("user", "uid", profile.uid.c_str());
  ini->SetString("user", "name", profile.name.c_str());
  ini->SetString("user", "country", profile.country.c_str());
  WriteIniStringList(*ini, "data1", profile.data1);
  WriteIniStringList(*ini, "data2", profile.data2);
  WriteIniStringList(*ini, "data3", profile.data3);
  for (int i = 0; i < kUserSeedCount; ++i)
    ini->SetInt("user", SeedKey(i).c_str(), profile.seed[static_cast<size_t>(i)]);
  QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(
      UserIniPath(folder).c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  QTK::RCPtr<QTK::IBlock> packed = QTK::CreateLZSSBlock(file, 32768, 0xC4);
  ini->SaveToStream(packed);
  // Pushes the remaining packed data out while file is still open; packed is declared after file,
  // so it is also released first.
  packed->Flush();
}

void LoadUsers() {
  g_Users.clear();
  QTK::FS::CreatePath(kUsersFolderPath);
  {
    QTK::RCPtr<QTK::FS::IEnum> listing = QTK::FS::Enum(kUsersFolderPath);
    std::vector<std::string> folders;
    for (; listing->IsValid(); listing->Next())
      if (listing->GetAttributes() & QTK::FS::aFolder) folders.push_back(std::string(kUsersFolder) + listing->GetName());
    // Ends the folder listing before the files inside those folders are opened.
    listing = QTK::RCPtr<QTK::FS::IEnum>();
    for (const std::string& folder : folders) {
      // A folder without the file is not a profile, but AddNewUser still counts its number.
      if (!QTK::FS::Exists(UserIniPath(folder).c_str())) continue;
      // Starting from a new profile means an unreadable file still leaves a name, a uid and seeds.
      UserProfile profile = NewUserProfile();
      LoadUserIni(profile, folder);
      g_Users.push_back(std::move(profile));
    }
  }
  if (g_Users.empty()) AddNewUser();

  if (QTK::FS::Exists(kCurrentUserIniPath)) {
    // Index 0 stands unless a folder matches. The comparison is exact, so the stored text must
    // have the form "AppData/Users/3", as built here and in AddNewUser.
    g_CurrentUserIndex = 0;
    if (QTK::RCPtr<QTK::IIni> ini = TryLoadIni(kCurrentUserIniPath)) {
      const std::string current = IniText(*ini, "player", "current");
      for (size_t i = 0; i < g_Users.size(); ++i)
        if (g_Users[i].folder == current) {
          g_CurrentUserIndex = static_cast<QTK::u32>(i);
          break;
        }
    }
  } else {
    SetCurrentUser(0);
  }
  // After SetCurrentUser this mounts a second time, which works because MountCurrentUser unmounts
  // first.
  MountCurrentUser();
}

void AddNewUser() {
  g_Users.push_back(NewUserProfile());
  QTK::FS::CreatePath(kUsersFolderPath);
  // atol gives 0 for names that do not start with a number, so they do not count. Folders 1, 2 and
  // 7 lead to 8, gaps are not reused, and with no numbered folder the first is 1.
  long highest = 0;
  {
    QTK::RCPtr<QTK::FS::IEnum> listing = QTK::FS::Enum(kUsersFolderPath);
    for (; listing->IsValid(); listing->Next())
      if (listing->GetAttributes() & QTK::FS::aFolder) highest = std::max(highest, std::atol(listing->GetName()));
  }
  const std::string folder = std::string(kUsersFolder) + std::to_string(highest + 1);
  // Must come before SetCurrentUser, because it stores the folder that SetCurrentUser writes out
  // and mounts.
  SaveUserIni(g_Users.back(), folder);
  SetCurrentUser(GetUserCount() - 1);
}

void DeleteUser(QTK::u32 index) {
  // Profiles behind the deleted one move down by one. With current index 3, deleting 1 gives 2,
  // which is still the same player, while deleting 3 gives 0.
  if (g_CurrentUserIndex >= index) {
    if (g_CurrentUserIndex == index)
      g_CurrentUserIndex = 0;
    else
      --g_CurrentUserIndex;
  }
  if (g_Users.empty() || g_CurrentUserIndex >= GetUserCount() || index >= GetUserCount()) return;
  // The path comes from the list entry, so the folder is deleted before the entry is erased.
  QTK::FS::DeleteTree(g_Users[index].folder.c_str());
  g_Users.erase(g_Users.begin() + index);
}

void SetCurrentUser(QTK::u32 index) {
  if (index >= GetUserCount()) return;
  g_CurrentUserIndex = index;
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  // Stores the folder and not the index, since indexes shift when a profile is deleted.
  ini->SetString("player", "current", g_Users[index].folder.c_str());
  ini->SaveFile(kCurrentUserIniPath);
  MountCurrentUser();
}

void UnmountCurrentUser() {
  QTK::RCPtr<QTK::IFileSystem> global;
  QTK::FS::GetFileSystem(global);
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::FS::FindInnerFS<QTK::IDispatchFS>(global);
  if (!dispatch) return;
  // Catching the missing path lets MountCurrentUser call this whether or not a mount exists.
  try {
    dispatch->Unmount(kCurrentUserMount);
  } catch (const QTK::FS::ExPathNotFound&) {
    // nothing was mounted there
  }
}

void MountCurrentUser() {
  QTK::RCPtr<QTK::IFileSystem> global;
  QTK::FS::GetFileSystem(global);
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::FS::FindInnerFS<QTK::IDispatchFS>(global);
  if (!dispatch) return;
  // Done before the profile is checked, so that without a current profile the previous player's
  // folder does not stay mounted.
  UnmountCurrentUser();
  const UserProfile* current = GetCurrentUser();
  if (!current || current->folder.empty()) return;
  // Stored folders have no final '/', so it is added here: "AppData/Users/2" becomes
  // "AppData/Users/2/".
  dispatch->Mount(QTK::CreateTransFS(current->folder + "/", QTK::RCPtr<QTK::IFileSystem>(dispatch.Get())),
                  kCurrentUserMount);
}

}  // namespace ZMB
