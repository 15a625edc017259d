/*
 * Holds the user list and the current position, and answers a position past the end with null
 * instead of reading there.
 */
#include "zmb/app/config/appUsers.h"

namespace ZMB {

std::vector<UserProfile> g_Users;
QTK::u32 g_CurrentUserIndex = 0;

QTK::u32 GetUserCount() { return static_cast<QTK::u32>(g_Users.size()); }

UserProfile* GetUser(QTK::u32 position) { return position < GetUserCount() ? &g_Users[position] : nullptr; }

QTK::u32 GetCurrentUserIndex() { return g_CurrentUserIndex; }

UserProfile* GetCurrentUser() { return GetUser(g_CurrentUserIndex); }

}  // namespace ZMB
