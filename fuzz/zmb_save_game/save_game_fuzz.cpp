// Restores arbitrary bytes as "AppData/Save/savegame.rlm" into an engine with
// a Lua state, a handle table and a game session. A restore must fail cleanly
// (no realm taken, nothing left behind) or give a consistent game: every
// object found again through its handle, parent and attachment links that
// agree, drawn positions that can be worked out. A new game starts after each
// input. Before the first input, a demo save is made and restored cut at
// every length and with a sweep of flipped bytes. With VOSTREL_WRITE_SAVE set,
// the demo save is written to that path (the seed of the corpus) and the
// program ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obStartupGlobals.h"

namespace {

constexpr const char* kSavePath = "AppData/Save/savegame.rlm";

QTK::RCPtr<QTK::CMemFS> g_mem;
ZMB::GameSession* g_session = nullptr;
// The damage of the input under way, for the report of a failure.
char g_case[64] = "the input";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "save game fuzz: %s after %s\n", what, g_case);
  std::abort();
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
  QTK::RCPtr<QTK::IBlock> b =
      QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  b->SetSize(static_cast<QTK::u32>(size));
  if (size) b->Write(0, data, static_cast<QTK::u32>(size));
}

std::vector<uint8_t> ReadFile(const char* path) {
  QTK::RCPtr<QTK::IBlock> b = QTK::FS::Open(path, QTK::FS::fRead);
  std::vector<uint8_t> bytes(b->GetSize());
  if (!bytes.empty()) b->Read(0, bytes.data(), b->GetSize());
  return bytes;
}

void AddClass(const char* name, bool small) {
  auto* info = new ZMB::ClassInfo();
  info->no_luaobject = true;
  info->small_obj = small;
  info->fade_distance_max = -1;
  ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
}

// A 17 x 17 realm folder "Coast/" with sloping ground and water in one half.
void WriteRealm() {
  g_mem->CreatePath("Coast");
  ZMB::Terrain t;
  t.Allocate(17, 17);
  for (QTK::i32 j = 0; j < t.height; ++j)
    for (QTK::i32 i = 0; i < t.width; ++i) {
      const size_t v = static_cast<size_t>(j) * t.width + i;
      t.ground[v] = static_cast<QTK::u16>(1000 + 3 * i + 2 * j);
      t.visible[v] = t.ground[v];
      t.water[v] = static_cast<QTK::u16>(i > 8 ? 1200 : 0);
    }
  std::fill(t.baseTypes, t.baseTypes + t.TypeLayerBytes(), QTK::u8{1});
  std::fill(t.types, t.types + t.TypeLayerBytes(), QTK::u8{1});
  std::fill(t.pass, t.pass + t.PassLayerBytes(), QTK::u8{0});
  t.SaveHeightsAndIni("Coast/coast.terrain", false);
  t.SaveTypeMap("Coast/coast.type");
  t.SaveRoadMap("Coast/coast.road");
  t.SaveWaterHeightMap("Coast/coast.water");
}

void SetUpWorld() {
  QTK::g_dcDebug.enabled = 0;
  QTK::g_dcDebug.flags = 0;
  ZMB::g_dcRealm.enabled = 0;
  ZMB::g_dcHandle.enabled = 0;
  g_mem = QTK::CreateMemFS();
  QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(g_mem.Get()));
  g_mem->CreatePath("AppData/Save");
  ZMB::LuaInit();
  lua_State* L = ZMB::g_LuaState;
  ZMB::OpenLuaPluto(L);
  if (luaL_dostring(L, "game = { g_Classes = {} }\n"
                       "function ApplySavedGameTable(saved) for k, v in pairs(saved) do game[k] = v end end") != 0)
    std::abort();
  ZMB::RegisterLuaPersist();
  lua_settop(L, 0);
  ZMB::HandleManager::Create(64, 16);
  AddClass("Small", true);
  AddClass("Big", false);
  g_session = new ZMB::GameSession();
  ZMB::g_pGameSession = g_session;
  WriteRealm();
}

ZMB::GameObject* Place(const char* cls, const QTK::Point& at) {
  ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
  if (!o) Fail("a new game cannot make its objects");
  o->SetPosInstant(at);
  return o;
}

// A new game of a few objects, one handle kept by the scripts.
void StartGame() {
  g_session->Start(new ZMB::Realm("Coast"));
  Place("Small", QTK::Point(500, 600, 1000));
  Place("Small", QTK::Point(2500, 100, 1000));
  ZMB::GameObject* house = Place("Big", QTK::Point(1700, 1700, 1000));
  house->SetAngle(90 * 60, 0, 0);
  Place("Big", QTK::Point(3100, 3100));
  char lua[64];
  std::snprintf(lua, sizeof lua, "game.kept = %d", house->GetHandle());
  if (luaL_dostring(ZMB::g_LuaState, lua) != 0) std::abort();
}

std::vector<uint8_t> DemoSave() {
  StartGame();
  if (!g_session->SaveGameSession()) std::abort();
  g_session->Stop();
  return ReadFile(kSavePath);
}

// A restored game is consistent, or the restore left no realm behind.
void Restore(const uint8_t* data, size_t size) {
  WriteFile(kSavePath, data, size);
  if (!g_session->RestoreGameSession(kSavePath)) {
    if (g_session->GetCurrentRealm()) Fail("a failed restore kept its realm");
    return;
  }
  if (ZMB::Realm* realm = g_session->GetCurrentRealm()) {
    ZMB::ObjectVector objects;
    for (ZMB::IMap* map : {realm->GetMainMap(), realm->GetSmallObjectsMap()})
      if (auto* cmap = dynamic_cast<ZMB::CMap*>(map)) cmap->CollectOwned(objects);
    if (!ZMB::GameObject::IsHierarchyConsistent(objects)) Fail("the restored hierarchy is inconsistent");
    for (ZMB::GameObject* o : objects) {
      ZMB::Handle h = o->GetHandle();
      if (h != 0 && ZMB::g_pHandleManager->Resolve(h) != o) Fail("a restored handle finds another object");
      (void)o->GetVisualPosNow();
      (void)o->GetVisualAngle(0);
    }
    g_session->Stop();
  }
}

// A new game starts and ends after every restore.
void NewGame() {
  StartGame();
  g_session->Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    SetUpWorld();
    const std::vector<uint8_t> save = DemoSave();
    if (const char* out = std::getenv("VOSTREL_WRITE_SAVE")) {
      FILE* f = std::fopen(out, "wb");
      if (!f || std::fwrite(save.data(), 1, save.size(), f) != save.size()) std::abort();
      std::fclose(f);
      std::exit(0);
    }
    for (size_t cut = 0; cut < save.size(); ++cut) {
      std::snprintf(g_case, sizeof g_case, "the cut at %zu", cut);
      Restore(save.data(), cut);
      NewGame();
    }
    for (size_t at = 0; at < save.size(); at += 3) {
      std::vector<uint8_t> flipped = save;
      flipped[at] ^= static_cast<uint8_t>(0x81 + at % 7);
      std::snprintf(g_case, sizeof g_case, "the flip at %zu", at);
      Restore(flipped.data(), flipped.size());
      NewGame();
    }
  }
  std::snprintf(g_case, sizeof g_case, "an input of %zu bytes", size);
  Restore(data, size);
  NewGame();
  return 0;
}
