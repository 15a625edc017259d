// The entity side of the reload functions: the entities in load order with
// their state records. The renderer's and the interface renderer's operations
// do nothing until those subsystems supply them.
#pragma once
#include "zmb/lua/reload/luaReload.h"

namespace ZMB {

class EntityReloadHost : public IReloadHost {
 public:
  size_t EntityCount() override;
  std::string EntityName(size_t entity) override;
  size_t StateCount(size_t entity) override;
  // The state's own file: its animation file.
  std::string StateFileName(size_t entity, size_t state) override;
  size_t MeshCount(size_t entity, size_t state) override;
  std::string MeshFileName(size_t entity, size_t state, size_t mesh) override;
  // Mesh records list no animations.
  std::vector<std::string> MeshAnimationFiles(size_t entity, size_t state, size_t mesh) override;
  void ReleaseDeferredRenderObjects() override {}
  void ReloadStateRenderData(size_t, size_t, bool, bool) override {}
  bool DropInterfaceImage(const std::string&) override { return false; }
  void RequestImagePlacement() override {}
  void UnloadTexture(const std::string&) override {}

 protected:
  ~EntityReloadHost() = default;
};

// Installs the host over the entity registry (one object for the process).
void InstallEntityReloadHost();

}  // namespace ZMB
