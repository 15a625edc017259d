// mkrealm: writes the terrain of a realm folder through the terrain's own save
// operations: the ground, drawn-height, water, type and road layer files
// (compressed) and terrain.ini.
//
//   mkrealm FOLDER [options]
//     --name STEM            base name of the layer files (default "terrain")
//     --size W H             vertex counts, 2 to 2048 (default 513 513)
//     --height H             flat ground at H (default 1000)
//     --hills SEED AMPLITUDE generated rolling hills around the ground height
//     --raw FILE LOW HIGH    ground from an 8- or 16-bit RAW image of (W-1) x (H-1)
//     --water LEVEL          water surface at LEVEL everywhere (default none)
//     --types NAME,NAME,...  the terrain-type names that terrain.ini refers to
//     --base INDEX           the base layer's type index (default 0)
//     --paint X Y R TYPE     paints a circle of the type (repeatable)
//     --slope-paint X Y R FLAT STEEP  paints by slope (repeatable)
//     --river X1 Y1 X2 Y2 HALF BED LEVEL  a river bed at BED within HALF units of
//                            the segment, its water surface at LEVEL (repeatable)
//     --flatten X Y R H      drawn heights flattened to H within R (repeatable)
//     --no-visible           writes no drawn-height file (the ground serves)
//
// Positions and radii are world units (200 per vertex step). The pass layer is
// refreshed from heights and water before it is written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainFiles.h"

namespace {

using QTK::i32;
using QTK::u16;

std::vector<std::string> g_typeNames;

int Usage() {
  std::fprintf(stderr,
               "usage: mkrealm FOLDER [--name STEM] [--size W H] [--height H] [--hills SEED AMPLITUDE]\n"
               "               [--raw FILE LOW HIGH] [--water LEVEL] [--types A,B,...] [--base INDEX]\n"
               "               [--paint X Y R TYPE]... [--slope-paint X Y R FLAT STEEP]...\n"
               "               [--river X1 Y1 X2 Y2 HALF BED LEVEL]... [--flatten X Y R H]... [--no-visible]\n");
  return 2;
}

bool ParseInt(const char* text, i32& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<i32>(v);
  return true;
}

struct Paint {
  i32 x, y, r, type, steep;  // steep < 0: plain paint
};

struct River {
  i32 x1, y1, x2, y2, half, bed, level;
};

struct Flatten {
  i32 x, y, r, height;
};

// The squared distance of (x, y) from the segment, in world units.
double SegmentDistance2(double x, double y, const River& r) {
  const double dx = r.x2 - r.x1, dy = r.y2 - r.y1;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((x - r.x1) * dx + (y - r.y1) * dy) / len2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double px = r.x1 + t * dx - x, py = r.y1 + t * dy - y;
  return px * px + py * py;
}

// Lowers the ground along the river to its bed and raises the water there,
// and one vertex step beyond, to the river's level wherever that is above
// the ground.
void CarveRiver(ZMB::Terrain& t, const River& r) {
  const double half2 = static_cast<double>(r.half) * r.half;
  const double wet = static_cast<double>(r.half) + ZMB::Terrain::kVertexSpacing;
  for (i32 j = 0; j < t.height; ++j)
    for (i32 i = 0; i < t.width; ++i) {
      const size_t v = static_cast<size_t>(j) * t.width + i;
      const double d2 = SegmentDistance2(200.0 * i, 200.0 * j, r);
      if (d2 <= half2 && t.ground[v] > r.bed) t.ground[v] = static_cast<u16>(r.bed);
      if (d2 <= wet * wet && t.ground[v] < r.level) t.water[v] = static_cast<u16>(r.level);
    }
}

void FlattenVisible(ZMB::Terrain& t, const Flatten& f) {
  const double r2 = static_cast<double>(f.r) * f.r;
  for (i32 j = 0; j < t.height; ++j)
    for (i32 i = 0; i < t.width; ++i) {
      const double dx = 200.0 * i - f.x, dy = 200.0 * j - f.y;
      if (dx * dx + dy * dy <= r2) t.visible[static_cast<size_t>(j) * t.width + i] = static_cast<u16>(f.height);
    }
}

// Smooth hills from a few sine waves with seeded phases.
void MakeHills(ZMB::Terrain& t, i32 base, i32 seed, i32 amplitude) {
  QTK::CrtRandState rng{static_cast<QTK::u32>(seed)};
  double phase[6];
  for (double& p : phase) p = rng.Next() / 32768.0 * 6.2831853;
  for (i32 j = 0; j < t.height; ++j)
    for (i32 i = 0; i < t.width; ++i) {
      const double h = base + amplitude * (0.5 * std::sin(i * 0.031 + phase[0]) * std::cos(j * 0.027 + phase[1]) +
                                           0.3 * std::sin(i * 0.083 + j * 0.061 + phase[2]) +
                                           0.2 * std::sin(j * 0.17 + phase[3]) * std::sin(i * 0.13 + phase[4]));
      const double clamped = h < 0 ? 0 : (h > 65535 ? 65535 : h);
      t.ground[static_cast<size_t>(j) * t.width + i] = static_cast<u16>(clamped);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  std::string folder = argv[1];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string stem = "terrain", raw, types;
  i32 w = 513, h = 513, ground = 1000, seed = 0, amplitude = 0, water = -1, base = 0, rawLow = 0, rawHigh = 0;
  bool hills = false, withVisible = true;
  std::vector<Paint> paints;
  std::vector<River> rivers;
  std::vector<Flatten> flattens;
  for (int k = 2; k < argc; ++k) {
    const std::string opt = argv[k];
    auto need = [&](int n) { return k + n < argc; };
    if (opt == "--name" && need(1)) {
      stem = argv[++k];
    } else if (opt == "--size" && need(2)) {
      if (!ParseInt(argv[k + 1], w) || !ParseInt(argv[k + 2], h)) return Usage();
      k += 2;
    } else if (opt == "--height" && need(1)) {
      if (!ParseInt(argv[++k], ground)) return Usage();
    } else if (opt == "--hills" && need(2)) {
      if (!ParseInt(argv[k + 1], seed) || !ParseInt(argv[k + 2], amplitude)) return Usage();
      hills = true;
      k += 2;
    } else if (opt == "--raw" && need(3)) {
      raw = argv[k + 1];
      if (!ParseInt(argv[k + 2], rawLow) || !ParseInt(argv[k + 3], rawHigh)) return Usage();
      k += 3;
    } else if (opt == "--water" && need(1)) {
      if (!ParseInt(argv[++k], water)) return Usage();
    } else if (opt == "--types" && need(1)) {
      types = argv[++k];
    } else if (opt == "--base" && need(1)) {
      if (!ParseInt(argv[++k], base)) return Usage();
    } else if (opt == "--paint" && need(4)) {
      Paint p{0, 0, 0, 0, -1};
      if (!ParseInt(argv[k + 1], p.x) || !ParseInt(argv[k + 2], p.y) || !ParseInt(argv[k + 3], p.r) ||
          !ParseInt(argv[k + 4], p.type))
        return Usage();
      paints.push_back(p);
      k += 4;
    } else if (opt == "--slope-paint" && need(5)) {
      Paint p{};
      if (!ParseInt(argv[k + 1], p.x) || !ParseInt(argv[k + 2], p.y) || !ParseInt(argv[k + 3], p.r) ||
          !ParseInt(argv[k + 4], p.type) || !ParseInt(argv[k + 5], p.steep))
        return Usage();
      paints.push_back(p);
      k += 5;
    } else if (opt == "--river" && need(7)) {
      River r{};
      i32* fields[] = {&r.x1, &r.y1, &r.x2, &r.y2, &r.half, &r.bed, &r.level};
      for (int f = 0; f < 7; ++f)
        if (!ParseInt(argv[k + 1 + f], *fields[f])) return Usage();
      if (r.half < 0 || r.bed < 0 || r.bed > 65535 || r.level < 0 || r.level > 65535) return Usage();
      rivers.push_back(r);
      k += 7;
    } else if (opt == "--flatten" && need(4)) {
      Flatten f{};
      if (!ParseInt(argv[k + 1], f.x) || !ParseInt(argv[k + 2], f.y) || !ParseInt(argv[k + 3], f.r) ||
          !ParseInt(argv[k + 4], f.height) || f.height < 0 || f.height > 65535)
        return Usage();
      flattens.push_back(f);
      k += 4;
    } else if (opt == "--no-visible") {
      withVisible = false;
    } else {
      return Usage();
    }
  }
  if (ground < 0 || ground > 65535 || water > 65535 || rawLow < 0 || rawLow > 65535 || rawHigh < 0 ||
      rawHigh > 65535) {
    std::fprintf(stderr, "mkrealm: heights must lie between 0 and 65535\n");
    return 2;
  }
  for (const Paint& p : paints)
    if (p.type < 0 || p.type > 255 || p.steep > 255) {
      std::fprintf(stderr, "mkrealm: terrain types must lie between 0 and 255\n");
      return 2;
    }
  for (size_t at = 0; !types.empty() && at <= types.size();) {
    const size_t comma = types.find(',', at);
    g_typeNames.push_back(types.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }

  int status = 0;
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
  dispatch->Mount(QTK::CreateOSFileSystem(), "");
  QTK::FS::Init(dispatch.Get());
  try {
    ZMB::SetTerrainTypeNames({[] { return static_cast<i32>(g_typeNames.size()); },
                              [](i32 slot) { return g_typeNames[static_cast<size_t>(slot)].c_str(); }});
    QTK::FS::CreatePath(folder.c_str());
    ZMB::Terrain t;
    t.Allocate(w, h);
    const size_t vertices = static_cast<size_t>(w) * h;
    std::fill(t.ground, t.ground + vertices, static_cast<u16>(ground));
    if (hills) MakeHills(t, ground, seed, amplitude);
    if (!raw.empty()) t.ImportRaw(raw.c_str(), static_cast<u16>(rawLow), static_cast<u16>(rawHigh));
    std::fill(t.water, t.water + vertices, static_cast<u16>(water < 0 ? 0 : water));
    for (const River& r : rivers) CarveRiver(t, r);
    std::copy(t.ground, t.ground + vertices, t.visible);
    for (const Flatten& f : flattens) FlattenVisible(t, f);
    std::fill(t.baseTypes, t.baseTypes + t.TypeLayerBytes(), static_cast<QTK::u8>(base));
    std::fill(t.types, t.types + t.TypeLayerBytes(), static_cast<QTK::u8>(base));
    std::fill(t.pass, t.pass + t.PassLayerBytes(), QTK::u8(0));
    t.baseLayer = base;
    for (const Paint& p : paints) {
      if (p.steep < 0)
        t.SetTypeCircle(QTK::Point(p.x, p.y), p.r, static_cast<QTK::u8>(p.type));
      else
        t.SetTypeCircleSloped(QTK::Point(p.x, p.y), p.r, static_cast<QTK::u8>(p.type), static_cast<QTK::u8>(p.steep));
    }
    t.RefreshPass(t.GetMapBox());
    const std::string path = folder + "/" + stem;
    t.SaveHeightsAndIni((path + ".terrain").c_str(), false);
    if (withVisible) t.SaveHeightsAndIni((path + ".visible.terrain").c_str(), true);
    t.SaveWaterHeightMap((path + ".water").c_str());
    t.SaveTypeMap((path + ".type").c_str());
    t.SaveRoadMap((path + ".road").c_str());
    std::printf("mkrealm: wrote %s (%d x %d vertices)\n", path.c_str(), w, h);
  } catch (const QTK::Exception& e) {
    std::fprintf(stderr, "mkrealm: %s\n", e.What().c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkrealm: %s\n", e.what());
    status = 1;
  }
  QTK::FS::Done();
  return status;
}
