// The world the loader tests run in: a Lua state (for the scripts' terrain
// tables and the published constants) over a global file system.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obEntityManager.h"

namespace EntloadTest {

// Installs the file system and creates the Lua state; the destructor undoes both.
class World {
 public:
  explicit World(QTK::RCPtr<QTK::IFileSystem> fs) {
    QTK::FS::Init(fs);
    ZMB::LuaInit();
  }
  ~World() {
    ZMB::LuaDone();
    QTK::FS::Done();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool Run(const std::string& lua) { return ZMB::LuaRunString(lua.c_str(), nullptr, ZMB::g_LuaState); }
  int Int(const std::string& expression) { return ZMB::LuaEval<int>(-12345, "return %s", expression.c_str()); }
};

// The fixture tree of the tests' data folder as the root of the file system.
inline QTK::RCPtr<QTK::IFileSystem> FixtureTree() {
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
  dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_TEST_DATA) + "/tree/", QTK::CreateOSFileSystem()), "");
  return QTK::RCPtr<QTK::IFileSystem>(dispatch.Get());
}

inline QTK::RCPtr<QTK::IFileSystem> MemoryTree(QTK::RCPtr<QTK::CMemFS>& mem) {
  mem = QTK::CreateMemFS();
  return QTK::RCPtr<QTK::IFileSystem>(mem.Get());
}

// Writes each (name, description) as "<name>.ent.xml" into the memory tree
// and loads them all as the engine's entities, one loading step at a time.
inline void LoadEntities(QTK::CMemFS& mem, std::initializer_list<std::pair<const char*, const char*>> entities) {
  auto manager = std::make_unique<ZMB::EntityManager>();
  for (const auto& [name, xml] : entities) {
    const std::string file = std::string(name) + ".ent.xml";
    mem.WriteFile(file.c_str(), xml);
    manager->SetFile(QTK::StringId(name), file);
  }
  ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
  loader->Begin();
  while (!loader->IsDone()) loader->Step();
  loader->End();
}

}  // namespace EntloadTest
