// The object under the cursor on a realm of 10,000 crates (100 x 100, 256
// units apart) seen from above: GetCursorHit, which tests only the objects of
// the object-map cells near the terrain point under the cursor, against the
// same terrain pick followed by the ray test of every object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/terminal/crTerminalState.h"
#include "vnx/math/vnxView.h"
#include "vnx/picking/vnxPicking.h"
#include "zmb/app/game/appGame.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"

namespace {

using QTK::Point;
using QTK::StringId;

// One flat realm with its crates, camera and cursor record, shared by both benchmarks so that they
// pick from the same scene.
struct World {
  static constexpr int kVertices = 129;  // 25600 x 25600 units
  // The last crate stands at 200 + 99 * 256 = 25,544, and its box reaches 50 further to 25,594,
  // just inside the 25,600 units of terrain. A larger side or spacing needs more terrain vertices.
  static constexpr int kSide = 100, kSpacing = 256;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
  std::vector<ZMB::GameObject*> objects;
  ZMB::GameContext context;
  VNX::View view;
  VNX::Picking::CursorRecord record;

  World() {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    ZMB::LuaInit();
    auto manager = std::make_unique<ZMB::EntityManager>();
    // The sphere encloses the box: half the diagonal of a 100-unit cube is about 86.6, rounded up
    // to 87, around the centre at height 50.
    mem->WriteFile("crate.ent.xml",
                   "<entity><state id='idle'><box min='-50,-50,0' max='50,50,100'/>"
                   "<bsphere value='0,0,50,87'/></state></entity>");
    // The file is named before the manager is moved away on the next line; after that the local
    // pointer is empty.
    manager->SetFile(StringId("crate"), "crate.ent.xml");
    ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
    // Loading is spread over steps, so it is driven to its end here. FindEntity below needs the
    // finished crate entity.
    loader->Begin();
    while (!loader->IsDone()) loader->Step();
    loader->End();

    ZMB::HandleManager::Create(1 << 15, 1 << 14);
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->fade_distance_max = -1;
    info->entity = ZMB::FindEntity(StringId("crate"));
    // Crate with a capital is the class name that Create is given below, while the lower-case
    // crate is the entity it points to.
    ZMB::GetClassInfoMap()[StringId("Crate")] = info;
    session = new ZMB::GameSession();
    // The global is set before the realm starts and the objects are created.
    ZMB::g_pGameSession = session;
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(kVertices, kVertices);
    const size_t vertices = static_cast<size_t>(kVertices) * kVertices;
    std::fill(terrain->ground, terrain->ground + vertices, QTK::u16{100});
    std::fill(terrain->visible, terrain->visible + vertices, QTK::u16{100});
    std::fill(terrain->water, terrain->water + vertices, QTK::u16{0});
    realm = new ZMB::Realm("bench/", terrain);
    session->Start(realm);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        ZMB::GameObject* o = ZMB::GameObject::Create(StringId("Crate"));
        // Boxes 100 wide at a spacing of 256 leave gaps of 156, so some picks can fall between
        // crates.
        o->SetPosInstant(Point(200 + x * kSpacing, 200 + y * kSpacing));
        objects.push_back(o);
      }

    // Filled in by hand because there is no window. The size must agree with the aspect ratio
    // below and with the centre (400, 300) used by Pixel.
    auto& t = QTK::Terminal::Detail::GetState();
    t.width = 800;
    t.height = 600;
    t.active = true;
    // Above the middle of the field, looking down and a little north.
    view.InitDefaults();
    view.aspect = 800.0f / 600.0f;
    // The two points differ by 30 in height and 3 in y, so the view is tilted about six degrees
    // from straight down.
    view.frame.LookAt({128, 131, 0}, {128, 128, 30}, {0, 1, 0});
    view.UpdateProjection();
    context.view = &view;
    ZMB::g_GameContext = &context;
    record.SetRealm(realm, terrain);
    VNX::Picking::UpdateTerrainCursor(record, view.frame, view);
  }
};

World& GetWorld() {
  // Deliberately without a matching delete: the globals set in the constructor keep pointing at
  // its members until the program ends.
  static World* world = new World();
  return *world;
}

void Rate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["picks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A walk over a 9 x 9 grid of pixels around the centre.
Point Pixel(int i) { return Point(400 + (i % 9 - 4) * 30, 300 + (i / 9 % 9 - 4) * 30); }

void BM_GetCursorHit(benchmark::State& state) {
  World& w = GetWorld();
  int i = 0;
  int hits = 0;
  for (auto _ : state) {
    // Starts at (280, 180), moves 30 pixels right each time and reaches (520, 420) at i = 80, then
    // repeats. Both benchmarks visit the same 81 pixels in the same order, so their hit shares can
    // be compared.
    const Point p = Pixel(i++);
    ZMB::GameObject* o = VNX::Picking::GetCursorHit(w.record, p.x, p.y, nullptr, nullptr, nullptr, false, 0);
    hits += o != nullptr;
    benchmark::DoNotOptimize(o);
  }
  Rate(state);
  // The maximum avoids a division by zero if the loop body did not run.
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(std::max<int>(i, 1));
}

void BM_BruteForceRayTest(benchmark::State& state) {
  World& w = GetWorld();
  int i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Point p = Pixel(i++);
    // Has to come first: the loop below takes the camera position and ray from the record, which
    // must belong to this pixel.
    VNX::Picking::ScreenToTerrain(w.record, w.view.frame, w.view, p.x, p.y);
    ZMB::GameObject* nearest = nullptr;
    // The largest 64-bit value, so the first object hit is always nearer.
    QTK::u64 best = ~0ull;
    for (ZMB::GameObject* o : w.objects) {
      Point hit;
      if (!o->IntersectRay(w.record.cameraPosition, w.record.rayVector, hit, false)) continue;
      const QTK::u64 d = ZMB::PointDistSquared(w.record.cameraPosition, hit);
      // Squared distances order the same way as distances and need no root. On a tie the object
      // earlier in the list stays.
      if (d < best) {
        best = d;
        nearest = o;
      }
    }
    hits += nearest != nullptr;
    benchmark::DoNotOptimize(nearest);
  }
  Rate(state);
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(std::max<int>(i, 1));
}

BENCHMARK(BM_GetCursorHit);
BENCHMARK(BM_BruteForceRayTest);

}  // namespace
