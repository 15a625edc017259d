// User profiles: several players share one installation, each with a numbered
// folder below "AppData/Users/" holding the settings file "user.ini" (an ini in
// an LZSS paged block). "AppData/Users/current.ini" names the current profile's
// folder, which is also mounted at "AppData/CurrentUser" so that other code and
// the scripts can keep per-player files there without knowing who is current.
//
// LoadUsers runs on the main thread at start-up; the rest runs from scripts
// under the global Lua lock. The list and the index have no lock of their own.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/app/config/appUsers.h"

namespace ZMB {

inline constexpr const char* kUsersFolder = "AppData/Users/";
inline constexpr const char* kCurrentUserIniPath = "AppData/Users/current.ini";
inline constexpr const char* kCurrentUserMount = "AppData/CurrentUser";
inline constexpr const char* kDefaultUserName = "[[2284][No name][]]";
inline constexpr const char* kDefaultUserCountry = "[[660][unknown][]]";
inline constexpr int kUserSeedCount = 25;
inline constexpr int kUserUidDigits = 19;

// The profile record, the list, the current index and their accessors are
// those of zmb/app/config/appUsers.h (seeds kept as the ini's 32-bit integers).

// A new profile: the translated default name, the untranslated default
// country, and a 19-digit uid and 25 seeds from a Mersenne twister seeded by a
// fresh random id. The comment lives in memory only: no file holds it.
UserProfile NewUserProfile();

// Builds the list from the folders below "AppData/Users/" that hold a
// "user.ini", creates a first profile when there is none, picks the current one
// from "current.ini" (index 0 when it names no profile) and mounts it.
void LoadUsers();
// Appends a profile in the folder numbered one above the highest numbered
// folder, saves it and makes it current.
void AddNewUser();
// Removes the profile and deletes its folder. The current index follows (the
// deleted current profile makes profile 0 current), but neither "current.ini"
// nor the mount changes until the next SetCurrentUser.
void DeleteUser(QTK::u32 index);
// Makes the profile current, writes "current.ini" and remounts the folder. An
// index outside the list changes and writes nothing.
void SetCurrentUser(QTK::u32 index);
// Stores the folder in the profile and writes its "user.ini" (LZSS, page size
// 32768, parameter 0xC4). File-system failures pass to the caller.
void SaveUserIni(UserProfile& profile, const std::string& folder);
// Fills the profile from the folder's "user.ini". A file that cannot be read
// leaves the profile's values as they were (logged under "Debug").
void LoadUserIni(UserProfile& profile, const std::string& folder);
// Mounts the current profile's folder at "AppData/CurrentUser" in the dispatch
// file system below the global one, replacing an earlier mount; with no current
// profile nothing is mounted.
void MountCurrentUser();
// Removes the mount (teardown, before the file systems go).
void UnmountCurrentUser();

// "size" and the keys "0", "1", ... of a section.
void WriteIniStringList(QTK::IIni& ini, const char* section, const std::vector<std::string>& list);
// A negative size reads as 0, and a size above the section's key count is cut
// to it, so that a damaged file cannot ask for a huge list.
void ReadIniStringList(QTK::IIni& ini, const char* section, std::vector<std::string>& list);

}  // namespace ZMB
