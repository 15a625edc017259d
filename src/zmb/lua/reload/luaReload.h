// Change notifications handed to the scripts, and the script functions that
// reload what the engine caches by file (entity render data, meshes and
// animations, interface images and textures).
#pragma once
#include <list>
#include <string>
#include <vector>

#include "qtk/fs/monitor/fsChangeMonitor.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

// Passes each batch to the scripts' "FileSystemChanged" as an array of
// {filename=..., change="Created"|"Modified"|"Deleted"|"Unknown"}.
class CLuaChangeNotificationsMonitor : public QTK::IChangeNotificationsMonitor {
 public:
  void OnChanges(const std::list<QTK::FileChange>& changes) override;
};

// What the reload functions reach of the entity list, the renderer and the
// interface renderer. Those subsystems install one; without it the requests are
// logged.
class IReloadHost {
 public:
  // Entities in list order, each with its states in state order.
  virtual size_t EntityCount() = 0;
  virtual std::string EntityName(size_t entity) = 0;
  virtual size_t StateCount(size_t entity) = 0;
  // The file name kept in the state's own record.
  virtual std::string StateFileName(size_t entity, size_t state) = 0;
  virtual size_t MeshCount(size_t entity, size_t state) = 0;
  virtual std::string MeshFileName(size_t entity, size_t state, size_t mesh) = 0;
  virtual std::vector<std::string> MeshAnimationFiles(size_t entity, size_t state, size_t mesh) = 0;
  // Releases the render objects waiting for deferred destruction.
  virtual void ReleaseDeferredRenderObjects() = 0;
  virtual void ReloadStateRenderData(size_t entity, size_t state, bool meshes, bool animations) = 0;
  // Drops the interface renderer's cached image of the file; true when it had one.
  virtual bool DropInterfaceImage(const std::string& file) = 0;
  virtual void RequestImagePlacement() = 0;
  // Unloads the texture of that name when the texture table holds it.
  virtual void UnloadTexture(const std::string& name) = 0;

 protected:
  ~IReloadHost() = default;
};

void SetReloadHost(IReloadHost* host);

// Registers "ReloadEntity", "ReloadTexture" and "ReloadEntityComponent" in the
// table of globals, which stays on the stack for the caller.
void RegisterLuaReload(lua_State* L);

}  // namespace ZMB
