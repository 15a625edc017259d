// A memory tree with a Lua state, a handle table and a game session; helpers
// that write realm folders and collect the lines logged in a category.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpRealm.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/pfRegister.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainFiles.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb_map_terrain/TerrainHelpers.h"
#include "zmb_obj_entload/harness.h"

namespace RealmTest {

using QTK::i32;
using QTK::u16;
using QTK::u8;

// The error lines of the categories while it lives (the categories echo them).
class LogCollector {
 public:
  explicit LogCollector(std::vector<QTK::DebugCategory*> categories) : m_categories(std::move(categories)) {
    s_lines.clear();
    for (QTK::DebugCategory* c : m_categories) {
      m_flags.push_back(c->flags);
      c->flags |= 1;
    }
    QTK::Debug::SetConsoleEchoLog([](const char* text) { s_lines.emplace_back(text); });
  }
  ~LogCollector() {
    QTK::Debug::SetConsoleEchoLog(nullptr);
    for (size_t i = 0; i < m_categories.size(); ++i) m_categories[i]->flags = m_flags[i];
  }
  // How many collected lines contain the text.
  static int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : s_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  static std::string All() {
    std::string all;
    for (const std::string& line : s_lines) all += line + "\n";
    return all;
  }
  static inline std::vector<std::string> s_lines;

 private:
  std::vector<QTK::DebugCategory*> m_categories;
  std::vector<QTK::u32> m_flags;
};

// Writes a terrain's five layer files as "<folder><stem><ending>" and
// terrain.ini (the drawn heights XORed with the ground).
inline void WriteRealmFiles(ZMB::Terrain& t, const std::string& folder, const std::string& stem,
                            bool withVisible = true, bool withRoad = true, bool withWater = true) {
  const std::string p = folder + stem;
  t.SaveHeightsAndIni((p + ".terrain").c_str(), false);
  if (withVisible) t.SaveHeightsAndIni((p + ".visible.terrain").c_str(), true);
  t.SaveTypeMap((p + ".type").c_str());
  if (withRoad) t.SaveRoadMap((p + ".road").c_str());
  if (withWater) t.SaveWaterHeightMap((p + ".water").c_str());
}

// A 17 x 17 terrain: sloping ground, drawn heights 5 above, water in the
// east half, types by cell.
inline std::unique_ptr<ZMB::Terrain> MakeSmallTerrain(u16 base = 1000) {
  auto t = TerrainTest::MakeTerrain(17, 17);
  for (i32 j = 0; j < t->height; ++j)
    for (i32 i = 0; i < t->width; ++i) {
      const size_t v = static_cast<size_t>(j) * t->width + i;
      t->ground[v] = static_cast<u16>(base + 3 * i + 2 * j);
      t->visible[v] = static_cast<u16>(t->ground[v] + 5);
      t->water[v] = static_cast<u16>(i > 8 ? base + 200 : 0);
    }
  for (size_t c = 0; c < t->TypeLayerBytes(); ++c) t->baseTypes[c] = t->types[c] = static_cast<u8>(c % 3);
  std::fill(t->pass, t->pass + t->PassLayerBytes(), u8{0});
  return t;
}

// The realm's record as the stream writes it.
inline std::vector<QTK::u8> Save(ZMB::Realm& realm) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> out = QTK::CreatePersistStream(1, block);
    out->ObjectRef(&realm);
  }
  std::vector<QTK::u8> bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), block->GetSize());
  return bytes;
}

inline ZMB::Realm* Restore(const std::vector<QTK::u8>& bytes) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  QTK::RCPtr<QTK::IPersistStream> in = QTK::CreatePersistStream(0, block);
  try {
    auto* realm = dynamic_cast<ZMB::Realm*>(in->ObjectRef(nullptr));
    EXPECT_NE(realm, nullptr);
    return realm;
  } catch (...) {
    // The realm read first owns the maps it took, and they their objects.
    auto* reader = dynamic_cast<QTK::CStreamPSRead*>(in.Get());
    if (auto* realm = reader ? dynamic_cast<ZMB::Realm*>(reader->GetObject(0)) : nullptr) realm->Destroy(1);
    throw;
  }
}

// A memory tree with a Lua state, a handle table and a session; objects of the
// class "Small" carry the small-object flag, "Big" objects do not.
class RealmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<EntloadTest::World>(EntloadTest::MemoryTree(mem));
    // A realm saves its pathfinders.
    ZMB::RegisterPathfindingClasses();
    ZMB::HandleManager::Create(64, 8);
    AddClass("Small");
    AddClass("Big");
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    ZMB::Terrain::ResetPassLimits();
  }
  void TearDown() override {
    session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
    world.reset();
    mem = nullptr;
  }
  static void AddClass(const char* name) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->small_obj = std::string(name) == "Small";
    info->fade_distance_max = -1;
    ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
  }
  // A realm folder "<name>/" of the small terrain, as files in the tree.
  std::string WriteSmallRealm(const std::string& name, u16 base = 1000) {
    mem->CreatePath(name.c_str());
    auto t = MakeSmallTerrain(base);
    WriteRealmFiles(*t, name + "/", name);
    return name + "/";
  }

  QTK::RCPtr<QTK::CMemFS> mem;
  std::unique_ptr<EntloadTest::World> world;
  ZMB::GameSession* session = nullptr;
};

}  // namespace RealmTest
