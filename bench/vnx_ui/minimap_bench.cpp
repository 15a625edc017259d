// The minimap's objects layer with 1,000 markers over a 51200 by 51200 realm:
// the update after a change in one small region (collect around it, clear and
// draw the dirty pixels) against redrawing the whole layer with every marker.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "support/TestRealm.h"
#include "ui_bench_support.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/ui/uiMinimap.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obObject.h"

namespace {

using namespace UiBench;
namespace Minimap = VNX::Minimap;

struct MinimapWorld {
  MinimapWorld() {
    VNX::Shader::SetRenderParams(&block);
    VNX::Gr::Init();
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->enumFlags = info->gameFlags = 0xFFFFFFFFu;
    info->minimap_size = 400;
    info->minimap_color = QTK::i32(0xFF20C040u);
    ZMB::GetClassInfoMap()[QTK::StringId("Hut")] = info;
    realm = std::make_unique<TestRealm>(MakeFlatTerrain(257, 257, 100), nullptr, 1 << 13, 1 << 12);
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i)
      ZMB::GameObject::Create(QTK::StringId("Hut"))
          ->SetPosInstant(QTK::Point(QTK::i32(rng() % 51000), QTK::i32(rng() % 51000)));
    Minimap::Init();
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
    QTK::Box region;
    Minimap::TakeDirtyRegion(region);  // the first frame's whole map
  }
  ~MinimapWorld() {
    Minimap::Done();
    realm.reset();
    ZMB::FreeClassInfos();
    VNX::Gr::Done();
    VNX::Shader::SetRenderParams(nullptr);
  }
  Interface ui;
  VNX::RenderParams block;
  std::unique_ptr<TestRealm> realm;
};

void Update(benchmark::State& state, const QTK::Box& region) {
  MinimapWorld world;
  size_t markers = 0;
  for (auto _ : state) {
    Minimap::CollectObjects(region);
    markers = Minimap::Detail::GetState().markers.size();
    Minimap::UpdateObjectLayer();
  }
  state.counters["markers"] = double(markers);
}

void BM_ChangedRegion(benchmark::State& state) { Update(state, Box(Point(20000, 20000), Point(20400, 20400))); }
void BM_WholeLayer(benchmark::State& state) { Update(state, Box(Point(0, 0), Point(51200, 51200))); }

BENCHMARK(BM_ChangedRegion)->Name("MinimapObjectLayer/ChangedRegion");
BENCHMARK(BM_WholeLayer)->Name("MinimapObjectLayer/WholeLayer1000");

}  // namespace
