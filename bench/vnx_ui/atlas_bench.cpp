// The atlas: words placed and rasterised per second (a full text repack of
// DejaVu Sans words into the staging texture) against FreeType's bare load-and-render loop over the
// same glyphs, and image placements per second by our packer against
// stb_rect_pack for the same sizes.
#include <benchmark/benchmark.h>
#include <stb_rect_pack.h>

#include <algorithm>

#include "platform/fonts/FontReference.h"
#include "ui_bench_support.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiTextLayout.h"
#include "vnx/ui/uiWinFontFace.h"

using namespace UiBench;

namespace {

const char* kFont = "DejaVu Sans, 16";

std::vector<std::string> Words() {
  const char* text =
      "the quick brown fox jumps over lazy dogs while seven wizards quietly pack boxes of liquor jugs "
      "granary market harbour tannery bakery mill quarry woodcutter fisher farm well road bridge tower";
  std::vector<std::string> words;
  std::string w;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == 0) {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return words;
}

void BM_PlaceAndRasteriseWords(benchmark::State& state) {
  Interface ui;
  const std::vector<std::string> words = Words();
  VNX::CWinFontFace* face = dynamic_cast<VNX::CWinFontFace*>(VNX::GetFontFace(kFont));
  if (!face) {
    state.SkipWithError("no font");
    return;
  }
  {
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    for (const std::string& w : words) {
      const int index = UIL::GetTextEntry(w, kFont, UIL::kPlainText, 0, 0);
      UIL::QueueTextStrip(Box(Point(0, 0), Point(0, 0)), index, 0, 10, 0xFFFFFFFF);
    }
  }
  // No UI texture: the device's copy of the dirty rectangles (the recording
  // back-end copies whole levels) is not part of the measure.
  for (auto _ : state) {
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    UIL::Detail::GetState().rebuild = true;
    UIL::PlaceTexts(true);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
  VNX::FontFaceCache::Clear();
}
BENCHMARK(BM_PlaceAndRasteriseWords);

void BM_FreeTypeLoadAndRender(benchmark::State& state) {
  const std::vector<std::string> words = Words();
  Interface ui;
  VNX::CWinFontFace* face = dynamic_cast<VNX::CWinFontFace*>(VNX::GetFontFace(kFont));
  if (!face) {
    state.SkipWithError("no font");
    return;
  }
  auto reference = Platform::Fonts::ReferenceFace::Open(face->GetSource(), 16);
  std::vector<std::vector<QTK::u32>> glyphs;
  for (const std::string& w : words) glyphs.push_back(VNX::CodePoints(w.c_str()));
  const bool mono = !face->IsAntialiased();
  for (auto _ : state)
    for (const auto& g : glyphs) benchmark::DoNotOptimize(reference->LoadAndRender(g, mono));
  state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
  VNX::FontFaceCache::Clear();
}
BENCHMARK(BM_FreeTypeLoadAndRender);

// Interface-sized images: icons, buttons and panels.
std::vector<std::pair<int, int>> ImageSizes() {
  std::vector<std::pair<int, int>> sizes;
  unsigned seed = 12345;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 214013 + 2531011;
    const int w = 8 + int((seed >> 16) % 120);
    seed = seed * 214013 + 2531011;
    const int h = 8 + int((seed >> 16) % 90);
    sizes.emplace_back(w, h);
  }
  // Placed smallest area first, as the atlas places them.
  std::stable_sort(sizes.begin(), sizes.end(),
                   [](const auto& a, const auto& b) { return a.first * a.second < b.first * b.second; });
  return sizes;
}

void BM_PackerPlacements(benchmark::State& state) {
  const auto sizes = ImageSizes();
  VNX::RectPacker packer(Box(Point(1024, 0), Point(2048, 1024)));
  int placed = 0;
  for (auto _ : state) {
    packer.Reset();
    placed = 0;
    for (size_t i = 0; i < sizes.size(); ++i) placed += packer.Alloc(sizes[i].first, sizes[i].second, int(i)) != -1;
  }
  state.SetItemsProcessed(state.iterations() * int64_t(sizes.size()));
  state.counters["placed"] = placed;
}
BENCHMARK(BM_PackerPlacements);

void BM_StbRectPackPlacements(benchmark::State& state) {
  const auto sizes = ImageSizes();
  std::vector<stbrp_node> nodes(1024);
  std::vector<stbrp_rect> rects(sizes.size());
  int placed = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      rects[i].id = int(i);
      rects[i].w = sizes[i].first;
      rects[i].h = sizes[i].second;
      rects[i].was_packed = 0;
    }
    stbrp_context context;
    stbrp_init_target(&context, 1023, 1023, nodes.data(), int(nodes.size()));
    stbrp_pack_rects(&context, rects.data(), int(rects.size()));
    placed = 0;
    for (const stbrp_rect& r : rects) placed += r.was_packed != 0;
  }
  state.SetItemsProcessed(state.iterations() * int64_t(sizes.size()));
  state.counters["placed"] = placed;
}
BENCHMARK(BM_StbRectPackPlacements);

}  // namespace

namespace {

// A cached ten-word line laid out again: the entries exist, only the pieces
// are queued (the command list is emptied between rounds).
void BM_StretchTextCachedLine(benchmark::State& state) {
  Interface ui;
  if (!VNX::GetFontFace(kFont)) {
    state.SkipWithError("no font");
    return;
  }
  const std::string line = "the granary by the mill holds the harvest of seven farms";
  const Box box(Point(10, 10), Point(410, 30));
  UIL::StretchText(line, box, kFont, 0xFFFFFFFF);
  for (auto _ : state) {
    UIL::Detail::GetState().commands.clear();
    UIL::StretchText(line, box, kFont, 0xFFFFFFFF);
  }
  state.SetItemsProcessed(state.iterations());
  VNX::FontFaceCache::Clear();
}
BENCHMARK(BM_StretchTextCachedLine);

}  // namespace
