// The process-wide list of user profiles and the position of the current user,
// with the read-only accessors over them. Neither has a lock of its own.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace ZMB {

// One user profile. folder is the engine path of the profile's folder below
// "AppData/Users/".
struct UserProfile {
  std::array<QTK::i32, 25> seed{};
  std::string uid;
  std::string name;
  std::string country;
  std::string comment;
  std::string folder;
  std::vector<std::string> data1;
  std::vector<std::string> data2;
  std::vector<std::string> data3;
};

// The profiles in list order, in one contiguous array: adding one may move every
// record, deleting one moves each later record down one place.
extern std::vector<UserProfile> g_Users;
// The current user's position; not bound to the list (it may lie past its end).
extern QTK::u32 g_CurrentUserIndex;

// The number of profiles.
QTK::u32 GetUserCount();
// The profile at the position, or null past the end. The pointer is valid until
// the list next changes.
UserProfile* GetUser(QTK::u32 position);
// g_CurrentUserIndex as stored.
QTK::u32 GetCurrentUserIndex();
// The profile at the current index, or null when the index lies past the end.
UserProfile* GetCurrentUser();

}  // namespace ZMB
