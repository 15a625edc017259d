// Moves per second of a building with blockpass, gate, terrain and height
// surfaces across a realm of 400 stamped neighbours (blockpass, gate and
// terrain each), with "const.ObjSurfaceCache" 1 against 0. Every move takes
// the building's stamps out, re-stamps the neighbours in the box and stamps
// it again at the new place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obTerrainTypes.h"

namespace {

using QTK::Point;
using QTK::StringId;

// Times a building that walks over a field of stamped neighbours. Square and Entity write the
// surfaces as XML; World loads them from an in-memory file system as the entities house and shed,
// starts a session on a flat realm and places the objects; Moves then calls SetPos on the one
// House. World is built once and shared, so the cache setting is what differs between the two
// benchmarks. Order matters in World: entities are loaded before the classes look them up, and the
// session starts before objects are created.
std::string Square(const char* type, int half, int z0, int z1, const char* name = nullptr) {
  auto p = [](int x, int y, int z) { return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z); };
  const std::string extra = name ? std::string(" name='") + name + "'" : "";
  // z0 belongs to the corners at y = -half and z1 to those at y = +half, so the house's blockpass
  // (300, 0, 100) rises from 0 to 100 across 600 units. The triangles are a b c and a c d, sharing
  // the a-c diagonal.
  const std::string a = p(-half, -half, z0), b = p(half, -half, z0), c = p(half, half, z1), d = p(-half, half, z1);
  return "<surf type='" + std::string(type) + "'" + extra + " points='" + a + ";" + b + ";" + c + "'/><surf type='" +
         type + "'" + extra + " points='" + a + ";" + c + ";" + d + "'/>";
}

std::string Entity(const std::string& body) { return "<entity><state id='idle'>" + body + "</state></entity>"; }

struct World {
  static constexpr int kVertices = 129;  // 25600 x 25600 units
  static constexpr int kSpacing = 1200;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
  std::vector<ZMB::GameObject*> neighbours;
  ZMB::GameObject* mover = nullptr;

  World() {
    // Kept as a CMemFS pointer besides being installed as the file system, because the entity
    // files are written through it further down.
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    ZMB::LuaInit();
    // Defines road, the name the terrain surfaces refer to, ahead of LoadTerrainTypes.
    ZMB::LuaRunString("TerrainTextures = { terrains = { [0] = { name = 'grass' }, [1] = { name = 'road' } }, cloudsshadow = {} }",
                      nullptr, ZMB::g_LuaState);
    ZMB::LoadTerrainTypes();
    const std::string house = Entity(Square("blockpass", 300, 0, 100) + Square("gate", 60, 0, 0) +
                                     Square("terrain", 400, 0, 0, "road") + Square("height", 300, 50, 50));
    const std::string shed =
        Entity(Square("blockpass", 250, 0, 100) + Square("gate", 50, 0, 0) + Square("terrain", 350, 0, 0, "road"));
    auto manager = std::make_unique<ZMB::EntityManager>();
    for (const auto& [name, xml] : {std::pair{"house", &house}, std::pair{"shed", &shed}}) {
      const std::string file = std::string(name) + ".ent.xml";
      mem->WriteFile(file.c_str(), *xml);
      manager->SetFile(StringId(name), file);
    }
    // The manager is handed over by move, so it is reached through loader from here on.
    ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
    // The load runs as Begin, Step until IsDone, then End; the FindEntity calls below come after
    // that.
    loader->Begin();
    while (!loader->IsDone()) loader->Step();
    loader->End();

    ZMB::HandleManager::Create(4096, 2048);
    for (const char* c : {"House", "Shed"}) {
      auto* info = new ZMB::ClassInfo();
      info->no_luaobject = true;
      info->fade_distance_max = -1;
      std::string entity = c;
      // Setting bit 0x20 lowercases an ASCII letter, 'H' (0x48) to 'h' (0x68), so class House
      // finds the entity house.
      entity[0] = static_cast<char>(entity[0] | 0x20);
      info->entity = ZMB::FindEntity(StringId(entity.c_str()));
      ZMB::GetClassInfoMap()[StringId(c)] = info;
    }
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(kVertices, kVertices);
    // The height and water layers hold one value per vertex, 129 * 129 = 16641 in all; the type
    // layers have their own size, TypeLayerBytes.
    const size_t vertices = static_cast<size_t>(kVertices) * kVertices;
    std::fill(terrain->ground, terrain->ground + vertices, QTK::u16{100});
    std::fill(terrain->visible, terrain->visible + vertices, QTK::u16{100});
    std::fill(terrain->water, terrain->water + vertices, QTK::u16{0});
    std::fill(terrain->baseTypes, terrain->baseTypes + terrain->TypeLayerBytes(), QTK::u8{0});
    std::fill(terrain->types, terrain->types + terrain->TypeLayerBytes(), QTK::u8{0});
    terrain->RefreshPass(terrain->GetMapBox());
    realm = new ZMB::Realm("bench/", terrain);
    session->Start(realm);
    // 20 x 20 neighbours.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        ZMB::GameObject* o = ZMB::GameObject::Create(StringId("Shed"));
        // Coordinates run from 800 to 800 + 19 * 1200 = 23600, inside the 25600-unit map.
        o->SetPosInstant(Point(800 + x * kSpacing, 800 + y * kSpacing));
        neighbours.push_back(o);
      }
    mover = ZMB::GameObject::Create(StringId("House"));
    // The same point as step 0 in Moves.
    mover->SetPosInstant(Point(1400, 1400));
  }
};

World& GetWorld() {
  static World* world = new World();
  return *world;
}

// The building walks a loop over the field, a third of a neighbour's spacing
// per move.
void Moves(benchmark::State& state, int cache) {
  World& w = GetWorld();
  // Set on every call because the value outlives the benchmark. It comes after GetWorld, so
  // building the world in the first call is not affected by it.
  ZMB::g_ObjSurfaceCache.Set(cache);
  int step = 0;
  constexpr int kSteps = 60;
  for (auto _ : state) {
    const int i = step++ % (2 * kSteps);
    // Walks out and back: k rises from 0 to 60, then i = 61 gives 59 and i = 119 gives 1, so the
    // loop returns to its start without a jump.
    const int k = i < kSteps ? i : 2 * kSteps - i;
    // k = 7 gives (4200, 1600). x reaches 1400 + 60 * 400 = 25400, while y repeats every six
    // values of k between 1400 and 2400.
    w.mover->SetPos(Point(1400 + k * World::kSpacing / 3, 1400 + (k % 6) * 200), 0, 0);
  }
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the iteration count by the measured time.
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MoveCacheOn(benchmark::State& state) { Moves(state, 1); }
void BM_MoveCacheOff(benchmark::State& state) { Moves(state, 0); }

BENCHMARK(BM_MoveCacheOn);
BENCHMARK(BM_MoveCacheOff);

}  // namespace
