// The flags and names of the requests, shared by the request functions and the
// frame loop. The flags are atomic: scripts raise them from either thread.
#pragma once
#include <atomic>
#include <string>

#include "qtk/sys/crStringId.h"

namespace ZMB {

struct RequestState {
  std::atomic<bool> quit{false};
  std::atomic<bool> load{false};
  std::atomic<bool> gameLoading{false};
  std::atomic<bool> save{false};
  std::atomic<bool> changeWorld{false};
  std::atomic<bool> changingWorld{false};
  std::atomic<bool> startRealm{false};
  // Written under the names lock; read through the accessors.
  std::string savePath;
  std::string world;
  std::string realmName;
  QTK::StringId realmId;

  std::string SavePath();
  std::string World();
  std::string RealmName();
  QTK::StringId RealmId();
};

extern RequestState g_Requests;

}  // namespace ZMB
