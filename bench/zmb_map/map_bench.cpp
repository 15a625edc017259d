// Circle, box and line enumerations of the object map over 100,000 objects on
// a 102400 x 102400-unit map (a 513 x 513-vertex realm), with flag masks, each
// beside a scan of every object with the same flag and point tests.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qtk/sys/math/crIntersect.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obHandle.h"

namespace {

using QTK::Point;
using QTK::u32;

// Compares the map's area queries with a linear scan over the same objects. World fills the map
// once and keeps the flag word given to each object, so Scan can judge flags without asking the
// map. For circle, box and line, a Map benchmark collects objects into a reused vector and a Scan
// benchmark counts them, both walking the same 256 query points from the first one on. An object
// passes when all kAll bits and at least one kAny bit are set.
constexpr u32 kAll = 0x8;            // efVisible
constexpr u32 kAny = 0x100 | 0x200;  // efBuilding or efUnit

struct World {
  ZMB::CMap* map = nullptr;
  std::vector<ZMB::GameObject*> objects;
  std::vector<u32> words;
  std::vector<Point> queries;

  World() {
    ZMB::HandleManager::Create(200001, 200000);
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    ZMB::GetClassInfoMap()[QTK::StringId("Thing")] = info;
    map = static_cast<ZMB::CMap*>(ZMB::CreateMap(Point(102400, 102400), 4));
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coord(0, 102399);
    // Two of the five kinds pass the masks, 0x108 and 0x208: 0x8 has no kAny bit, 0x200 lacks 0x8,
    // and 0x40 fails both tests. About 40,000 of the 100,000 objects therefore pass on flags.
    const u32 kinds[] = {0x8, 0x8 | 0x100, 0x8 | 0x200, 0x200, 0x40};
    for (int i = 0; i < 100000; ++i) {
      ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId("Thing"));
      const Point p(coord(random), coord(random));
      map->InsertObject(o, p);
      o->SetPosInstant(p);
      const u32 word = kinds[random() % 5];
      map->ReplaceEnumFlags(o, word);
      objects.push_back(o);
      // words[i] must stay the word of objects[i], because Scan pairs them by index.
      words.push_back(word);
    }
    for (int i = 0; i < 256; ++i) queries.emplace_back(coord(random), coord(random));
  }
};

// Built on the first call, ahead of that benchmark's timed loop, and shared from then on. It is
// never deleted, so nothing is torn down at exit.
World& GetWorld() {
  static World* world = new World();
  return *world;
}

bool Passes(u32 w) { return (w & kAll) == kAll && (w & kAny) != 0; }

template <class Contains>
size_t Scan(const World& world, Contains&& contains) {
  size_t n = 0;
  for (size_t i = 0; i < world.objects.size(); ++i)
    if (Passes(world.words[i]) && contains(world.objects[i]->GetPos())) ++n;
  // The flag test runs first, so a position is fetched and tested against the shape just for
  // objects that pass it.
  return n;
}

// One item is one query. found is the count of the last query, not a sum, so runs that stop at
// different queries can report different numbers.
void Finish(benchmark::State& state, size_t found) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found"] = static_cast<double>(found);
}

}  // namespace

static void BM_MapCircle(benchmark::State& state) {
  World& w = GetWorld();
  ZMB::ObjectVector out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    // Emptied so that size() below is the count of this query.
    out.clear();
    w.map->CollectCircle(w.queries[i++ % w.queries.size()], 3000, out, kAll, kAny);
    found = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, found);
}
BENCHMARK(BM_MapCircle);

static void BM_ScanCircle(benchmark::State& state) {
  World& w = GetWorld();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const QTK::Circle circle(w.queries[i++ % w.queries.size()], 3000);
    found = Scan(w, [&](const Point& p) { return circle.Contains(p); });
    benchmark::DoNotOptimize(found);
  }
  Finish(state, found);
}
BENCHMARK(BM_ScanCircle);

static void BM_MapBox(benchmark::State& state) {
  World& w = GetWorld();
  ZMB::ObjectVector out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Point& c = w.queries[i++ % w.queries.size()];
    out.clear();
    // A centre of (1000, 5000) gives a box from (-2000, 2000) to (4000, 8000), so boxes near the
    // edge reach past the map.
    w.map->CollectBox(QTK::Box(Point(c.x - 3000, c.y - 3000), Point(c.x + 3000, c.y + 3000)), out, kAll, kAny);
    found = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, found);
}
BENCHMARK(BM_MapBox);

static void BM_ScanBox(benchmark::State& state) {
  World& w = GetWorld();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Point& c = w.queries[i++ % w.queries.size()];
    const QTK::Box box(Point(c.x - 3000, c.y - 3000), Point(c.x + 3000, c.y + 3000));
    found = Scan(w, [&](const Point& p) { return box.Contains2D(p); });
    benchmark::DoNotOptimize(found);
  }
  Finish(state, found);
}
BENCHMARK(BM_ScanBox);

static void BM_MapLine(benchmark::State& state) {
  World& w = GetWorld();
  ZMB::ObjectVector out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Point& a = w.queries[i++ % w.queries.size()];
    // i has already moved on, so b is the query after a, wrapping from 255 to 0.
    const Point& b = w.queries[i % w.queries.size()];
    out.clear();
    // The line covers a fifth of the way to b: from x = 1000 towards 61000 it ends at 13000.
    w.map->CollectLine(a, Point(a.x + (b.x - a.x) / 5, a.y + (b.y - a.y) / 5), 500, out, kAll, kAny);
    found = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, found);
}
BENCHMARK(BM_MapLine);

static void BM_ScanLine(benchmark::State& state) {
  World& w = GetWorld();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Point& a = w.queries[i++ % w.queries.size()];
    const Point& b = w.queries[i % w.queries.size()];
    // Takes the same end points and radius as BM_MapLine; change both together, or they time
    // different queries.
    QTK::LineArea line;
    line.end1 = a;
    line.end2 = Point(a.x + (b.x - a.x) / 5, a.y + (b.y - a.y) / 5);
    line.radius = 500;
    found = Scan(w, [&](const Point& p) { return QTK::LineAreaContains(line, p); });
    benchmark::DoNotOptimize(found);
  }
  Finish(state, found);
}
BENCHMARK(BM_ScanLine);
