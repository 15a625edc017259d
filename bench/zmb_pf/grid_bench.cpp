// The realm's grid search (AStarPathfinder) against two peers written here: a
// textbook A* (std::priority_queue, g and parent arrays) and a Dijkstra
// search, all 4-way, on the same maps and queries.
//
// Maps are in the public ".map" text format of grid-search benchmarks
// ("type", "height", "width", "map", then one row per line: '.', 'G' and 'S'
// are open, anything else blocked). Nine are generated from fixed seeds: blocks,
// rooms and mazes at 512, 1024 and 2048 cells a side. When the environment
// variable VOSTREL_GRID_MAPS names a folder, each ".scen" file there adds a map
// with its scenario's queries (the ".map" file is found beside it by name).
//
// Counters: expansions per second, time per path (the benchmark's own time is
// per query), the route length over the shortest 4-way length (the grid
// search smooths its routes, so it may be below 1; the peers give the exact
// 4-way length) and the scratch bytes per cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/PassRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfPath.h"

namespace {

using QTK::i32;
using QTK::i64;
using QTK::u64;

struct Grid {
  i32 w = 0;
  i32 h = 0;
  std::vector<QTK::u8> open;  // 1 where passable
  bool Open(i32 x, i32 y) const { return x >= 0 && y >= 0 && x < w && y < h && open[size_t(y) * w + x]; }
};

struct Query {
  i32 sx, sy, gx, gy;
  i64 shortest;  // 4-way steps
};

// ---------------------------------------------------------------------------
// The ".map" format.

std::string ToMapText(const Grid& g) {
  std::string s = "type octile\nheight " + std::to_string(g.h) + "\nwidth " + std::to_string(g.w) + "\nmap\n";
  for (i32 y = 0; y < g.h; ++y) {
    for (i32 x = 0; x < g.w; ++x) s += g.open[size_t(y) * g.w + x] ? '.' : '@';
    s += '\n';
  }
  return s;
}

bool ParseMap(std::istream& in, Grid& g) {
  std::string word;
  g = Grid();
  while (in >> word && word != "map") {
    if (word == "height") in >> g.h;
    else if (word == "width") in >> g.w;
    else if (word == "type") in >> word;
  }
  if (g.w <= 0 || g.h <= 0 || g.w > 8000 || g.h > 8000) return false;
  g.open.assign(size_t(g.w) * g.h, 0);
  std::string line;
  std::getline(in, line);
  for (i32 y = 0; y < g.h && std::getline(in, line); ++y)
    for (i32 x = 0; x < g.w && x < i32(line.size()); ++x) {
      const char c = line[size_t(x)];
      g.open[size_t(y) * g.w + x] = (c == '.' || c == 'G' || c == 'S') ? 1 : 0;
    }
  return true;
}

// ---------------------------------------------------------------------------
// Generated maps.

Grid Blocks(i32 n, unsigned seed) {
  std::mt19937 rng(seed);
  Grid g{n, n, std::vector<QTK::u8>(size_t(n) * n, 1)};
  const i32 count = n * n / 400;
  for (i32 i = 0; i < count; ++i) {
    const i32 bw = 2 + i32(rng() % 12), bh = 2 + i32(rng() % 12);
    const i32 x0 = i32(rng() % n), y0 = i32(rng() % n);
    for (i32 y = y0; y < std::min(n, y0 + bh); ++y)
      for (i32 x = x0; x < std::min(n, x0 + bw); ++x) g.open[size_t(y) * n + x] = 0;
  }
  return g;
}

// Rooms of 32 cells with walls one cell thick and a door of four cells in most
// walls.
Grid Rooms(i32 n, unsigned seed) {
  std::mt19937 rng(seed);
  Grid g{n, n, std::vector<QTK::u8>(size_t(n) * n, 1)};
  const i32 room = 32;
  for (i32 y = 0; y < n; ++y)
    for (i32 x = 0; x < n; ++x)
      if (x % room == 0 || y % room == 0) g.open[size_t(y) * n + x] = 0;
  for (i32 ry = 0; ry < n / room; ++ry)
    for (i32 rx = 0; rx < n / room; ++rx) {
      if (rng() % 8 != 0) {  // door in the left wall
        const i32 d = ry * room + 2 + i32(rng() % (room - 6));
        for (i32 k = 0; k < 4; ++k) g.open[size_t(d + k) * n + rx * room] = 1;
      }
      if (rng() % 8 != 0) {  // door in the top wall
        const i32 d = rx * room + 2 + i32(rng() % (room - 6));
        for (i32 k = 0; k < 4; ++k) g.open[size_t(ry * room) * n + d + k] = 1;
      }
    }
  return g;
}

// A depth-first maze with corridors two cells wide and walls two cells thick.
Grid Maze(i32 n, unsigned seed) {
  std::mt19937 rng(seed);
  Grid g{n, n, std::vector<QTK::u8>(size_t(n) * n, 0)};
  const i32 pitch = 4, cells = n / pitch;
  std::vector<char> seen(size_t(cells) * cells, 0);
  auto carve = [&](i32 x0, i32 y0, i32 x1, i32 y1) {
    for (i32 y = y0; y < y1; ++y)
      for (i32 x = x0; x < x1; ++x) g.open[size_t(y) * n + x] = 1;
  };
  std::vector<std::pair<i32, i32>> stack{{0, 0}};
  seen[0] = 1;
  carve(0, 0, 2, 2);
  while (!stack.empty()) {
    auto [cx, cy] = stack.back();
    std::pair<i32, i32> options[4];
    i32 count = 0;
    const i32 d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& dd : d) {
      const i32 nx = cx + dd[0], ny = cy + dd[1];
      if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[size_t(ny) * cells + nx]) options[count++] = {nx, ny};
    }
    if (!count) {
      stack.pop_back();
      continue;
    }
    auto [nx, ny] = options[rng() % count];
    seen[size_t(ny) * cells + nx] = 1;
    carve(std::min(cx, nx) * pitch, std::min(cy, ny) * pitch, std::max(cx, nx) * pitch + 2, std::max(cy, ny) * pitch + 2);
    stack.push_back({nx, ny});
  }
  return g;
}

// 4-way breadth-first distances from (sx, sy); -1 where unreached.
std::vector<i32> Distances(const Grid& g, i32 sx, i32 sy) {
  std::vector<i32> dist(g.open.size(), -1);
  std::deque<i32> queue{sy * g.w + sx};
  dist[size_t(sy) * g.w + sx] = 0;
  while (!queue.empty()) {
    const i32 c = queue.front();
    queue.pop_front();
    const i32 x = c % g.w, y = c / g.w;
    const i32 nx[4] = {x, x + 1, x, x - 1}, ny[4] = {y - 1, y, y + 1, y};
    for (int k = 0; k < 4; ++k) {
      if (!g.Open(nx[k], ny[k])) continue;
      i32& d = dist[size_t(ny[k]) * g.w + nx[k]];
      if (d >= 0) continue;
      d = dist[size_t(c)] + 1;
      queue.push_back(ny[k] * g.w + nx[k]);
    }
  }
  return dist;
}

// Queries between open cells of one component, at least a quarter of the side
// apart when the map allows.
std::vector<Query> MakeQueries(const Grid& g, unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Query> out;
  for (int tries = 0; tries < count * 20 && int(out.size()) < count; ++tries) {
    const i32 sx = i32(rng() % g.w), sy = i32(rng() % g.h);
    if (!g.Open(sx, sy)) continue;
    const std::vector<i32> dist = Distances(g, sx, sy);
    for (int pick = 0; pick < 50; ++pick) {
      const i32 gx = i32(rng() % g.w), gy = i32(rng() % g.h);
      const i32 d = dist[size_t(gy) * g.w + gx];
      if (d >= std::max(g.w, g.h) / 4) {
        out.push_back({sx, sy, gx, gy, d});
        break;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The peers.

struct PeerScratch {
  std::vector<i32> g;
  std::vector<i32> parent;
  size_t peakHeap = 0;
};

// Expands cells in order of f = g + h (h = 0: Dijkstra) with lazy deletion; the
// answer is the path length in steps, -1 when there is none.
i64 PeerSearch(const Grid& grid, const Query& q, bool heuristic, PeerScratch& s, u64& expansions) {
  const size_t cells = grid.open.size();
  s.g.assign(cells, INT_MAX);
  s.parent.assign(cells, -1);
  using Entry = std::pair<i32, i32>;  // (f, cell)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  const i32 start = q.sy * grid.w + q.sx, goal = q.gy * grid.w + q.gx;
  auto h = [&](i32 c) { return heuristic ? std::abs(c % grid.w - q.gx) + std::abs(c / grid.w - q.gy) : 0; };
  s.g[size_t(start)] = 0;
  open.push({h(start), start});
  while (!open.empty()) {
    s.peakHeap = std::max(s.peakHeap, open.size());
    const auto [f, c] = open.top();
    open.pop();
    const i32 gc = s.g[size_t(c)];
    if (f != gc + h(c)) continue;  // stale entry
    ++expansions;
    if (c == goal) return gc;
    const i32 x = c % grid.w, y = c / grid.w;
    const i32 nx[4] = {x, x + 1, x, x - 1}, ny[4] = {y - 1, y, y + 1, y};
    for (int k = 0; k < 4; ++k) {
      if (!grid.Open(nx[k], ny[k])) continue;
      const i32 n = ny[k] * grid.w + nx[k];
      if (gc + 1 >= s.g[size_t(n)]) continue;
      s.g[size_t(n)] = gc + 1;
      s.parent[size_t(n)] = c;
      open.push({gc + 1 + h(n), n});
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The grid search over a realm whose pass layer holds the map (cells beyond it
// blocked).

struct RealmSetup {
  PassRealm::Holder holder;
  std::unique_ptr<ZMB::AStarPathfinder> pathfinder;
};

std::unique_ptr<RealmSetup> MakeRealm(const Grid& g) {
  auto setup = std::make_unique<RealmSetup>();
  const i32 side = std::max(g.w, g.h);
  auto terrain = PassPicture::MakeTerrain(side, side);
  for (i32 y = 0; y < terrain->passY; ++y)
    for (i32 x = 0; x < terrain->passX; ++x) terrain->SetPassCell(x, y, g.Open(x, y) ? 0 : 8);
  setup->holder.Adopt(terrain.release(), -1);
  setup->holder.realm->GetPathfindSettings()->pqInitSize = 4096;
  setup->pathfinder.reset(ZMB::AStarPathfinder::Create(setup->holder.realm));
  return setup;
}

QTK::Point Centre(i32 x, i32 y) { return QTK::Point(x * 50 + 25, y * 50 + 25); }

struct Case {
  std::string name;
  Grid grid;
  std::vector<Query> queries;
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

void RunGridSearch(benchmark::State& state, const Case* c) {
  if (c->queries.empty()) {
    state.SkipWithError("no queries");
    return;
  }
  std::unique_ptr<RealmSetup> setup = MakeRealm(c->grid);
  u64 expansions = 0, paths = 0;
  double ratio = 0;
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = c->queries[i++ % c->queries.size()];
    ZMB::IPath* path = setup->pathfinder->FindPathTo(Centre(q.sx, q.sy), Centre(q.gx, q.gy), 60, 500, 0, 0);
    expansions += setup->pathfinder->GetLastExpansions();
    if (path) {
      state.PauseTiming();
      i64 length = 0;
      for (i32 k = 0; k + 1 < path->GetPointCount(); ++k)
        length += ZMB::PointDist2D(path->GetPoint(k), path->GetPoint(k + 1));
      ratio += q.shortest ? double(length) / double(q.shortest * 50) : 1.0;
      ++paths;
      path->Destroy(1);
      state.ResumeTiming();
    }
  }
  const double cells = double(c->grid.w) * c->grid.h;
  state.counters["expansions"] = benchmark::Counter(double(expansions), benchmark::Counter::kIsRate);
  state.counters["length_ratio"] = paths ? ratio / double(paths) : 0;
  state.counters["bytes_per_cell"] = double(setup->pathfinder->GetScratchBytes()) / cells;
}

void RunPeer(benchmark::State& state, const Case* c, bool heuristic) {
  if (c->queries.empty()) {
    state.SkipWithError("no queries");
    return;
  }
  PeerScratch scratch;
  u64 expansions = 0, paths = 0;
  double ratio = 0;
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = c->queries[i++ % c->queries.size()];
    const i64 length = PeerSearch(c->grid, q, heuristic, scratch, expansions);
    if (length >= 0) {
      ratio += q.shortest ? double(length) / double(q.shortest) : 1.0;
      ++paths;
    }
  }
  const double cells = double(c->grid.w) * c->grid.h;
  state.counters["expansions"] = benchmark::Counter(double(expansions), benchmark::Counter::kIsRate);
  state.counters["length_ratio"] = paths ? ratio / double(paths) : 0;
  state.counters["bytes_per_cell"] =
      double(scratch.g.capacity() * 4 + scratch.parent.capacity() * 4 + scratch.peakHeap * 8) / cells;
}

void AddScenarioFolder(const char* folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".scen") continue;
    std::ifstream scen(entry.path());
    std::string version, line;
    std::getline(scen, version);
    Case c;
    std::string mapName;
    while (std::getline(scen, line)) {
      std::istringstream fields(line);
      int bucket, w, h;
      Query q{};
      double optimal;
      if (!(fields >> bucket >> mapName >> w >> h >> q.sx >> q.sy >> q.gx >> q.gy >> optimal)) continue;
      c.queries.push_back(q);
    }
    if (mapName.empty()) continue;
    std::ifstream mapFile(entry.path().parent_path() / std::filesystem::path(mapName).filename());
    if (!ParseMap(mapFile, c.grid) || std::max(c.grid.w, c.grid.h) > 4 * (ZMB::Terrain::kMaxVertices - 1)) continue;
    // Keep the queries between open cells of one component, with their 4-way
    // shortest length.
    std::vector<Query> kept;
    for (Query q : c.queries) {
      if (!c.grid.Open(q.sx, q.sy) || !c.grid.Open(q.gx, q.gy) || kept.size() >= 64) continue;
      const i32 d = Distances(c.grid, q.sx, q.sy)[size_t(q.gy) * c.grid.w + q.gx];
      if (d <= 0) continue;
      q.shortest = d;
      kept.push_back(q);
    }
    c.queries = kept;
    c.name = entry.path().stem().string();
    Cases().push_back(std::move(c));
  }
}

const bool g_registered = [] {
  const struct {
    const char* kind;
    Grid (*make)(i32, unsigned);
  } kinds[] = {{"blocks", Blocks}, {"rooms", Rooms}, {"maze", Maze}};
  unsigned seed = 1;
  for (i32 side : {512, 1024, 2048})
    for (const auto& kind : kinds) {
      // Through the text format, as a given map would come.
      std::istringstream text(ToMapText(kind.make(side, seed)));
      Case c;
      ParseMap(text, c.grid);
      c.queries = MakeQueries(c.grid, seed * 7919u, 16);
      c.name = std::string(kind.kind) + "/" + std::to_string(side);
      Cases().push_back(std::move(c));
      ++seed;
    }
  if (const char* folder = std::getenv("VOSTREL_GRID_MAPS")) AddScenarioFolder(folder);
  for (const Case& c : Cases()) {
    const Case* p = &c;
    benchmark::RegisterBenchmark(("GridSearch/" + c.name).c_str(), [p](benchmark::State& s) { RunGridSearch(s, p); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("TextbookAStar/" + c.name).c_str(),
                                 [p](benchmark::State& s) { RunPeer(s, p, true); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Dijkstra/" + c.name).c_str(), [p](benchmark::State& s) { RunPeer(s, p, false); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
