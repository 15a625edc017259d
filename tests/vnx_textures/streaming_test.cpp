// Texture streaming on the recording back-end: the slot pool the variables and
// the video memory make, the needed sizes, and how the frame step places, keeps,
// reuses and gives up slots.
#include <functional>

#include "streaming_support.h"

using namespace TexTest;
using VNX::CDynamicTextureManager;
namespace Var = VNX::Var;

namespace {

using Counts = std::map<uint32_t, std::pair<int, int>>;

// The defaults ask for two slots per size at equal shares, so the five sizes from 1024 down to 64
// get one DXT1 and one DXT5 slot apiece. The variables also hold counts for 4096, 2048 and the
// sizes under 64, but the maximum and minimum size keep those out of the pool.
Counts DefaultCounts() {
  Counts c;
  for (uint32_t s = 1024; s >= 64; s /= 2) c[s] = {1, 1};
  return c;
}

}  // namespace

// Each case changes the defaults, restarts the manager and compares the whole pool. SlotCounts has
// no entry for a size without slots, so an unwanted size fails the comparison just as a wrong
// count does.
TEST_F(Streaming, SlotPoolFollowsTheVariablesAndTheBudget) {
  struct Case {
    const char* what;
    std::function<void(Streaming&)> setup;
    std::function<Counts()> expected;
  };
  const Case cases[] = {
      {"defaults: one of each format per size", [](Streaming&) {}, DefaultCounts},
      {"five at 256 with shares 70/30",
       [](Streaming&) {
         // SizeIndex(256) is 4: 4096, 2048, 1024 and 512 come before it. Five slots at 70/30 would
         // be 3.5 and 1.5; the pool has to hold whole slots that still add up to five, here 3 and
         // 2.
         Var::DTM_num[SizeIndex(256)].Set(5);
         Var::DTM_dxt1.Set(70);
         Var::DTM_dxt3.Set(30);
       },
       [] {
         Counts c = DefaultCounts();
         c[256] = {3, 2};
         return c;
       }},
      {"three forced DXT1 at 512", [](Streaming&) { Var::DTM_forced_dxt1[SizeIndex(512)].Set(3); },
       [] {
         Counts c = DefaultCounts();
         // A forced count replaces the shared one: the default two slots of this size are not
         // added to the three, and DXT5 gets none.
         c[512] = {3, 0};
         return c;
       }},
      {"no video memory", [](Streaming& t) { t.SetVideoMemory(0); }, [] { return Counts(); }},
      {"no share of the video memory", [](Streaming&) { Var::DTM_max_vidmem_usage.Set(0); },
       [] { return Counts(); }},
      // Four 1024 slots need two passes; a budget of 1 MiB stops after the first.
      {"budget below one pass",
       [](Streaming& t) {
         // Half of 2 MiB leaves 1 MiB. The 1024 DXT5 slot alone takes about 1.4 million bytes, yet
         // the full default set is expected: a pass that has begun is completed, and the budget
         // only prevents the next one.
         Var::DTM_num[SizeIndex(1024)].Set(4);
         t.SetVideoMemory(2);
       },
       DefaultCounts},
      {"the same with room for both passes", [](Streaming&) { Var::DTM_num[SizeIndex(1024)].Set(4); },
       [] {
         Counts c = DefaultCounts();
         c[1024] = {2, 2};
         return c;
       }},
      {"shares adding up to nothing split evenly",
       [](Streaming&) {
         Var::DTM_dxt1.Set(0);
         Var::DTM_dxt3.Set(0);
       },
       DefaultCounts},
      {"negative counts make no slots",
       [](Streaming&) {
         // The -3 counts as zero and does not reduce the two DXT1 slots. A forced count above zero
         // in one format is enough to set aside the shared count of 128.
         Var::DTM_forced_dxt1[SizeIndex(128)].Set(2);
         Var::DTM_forced_dxt3[SizeIndex(128)].Set(-3);
         Var::DTM_num[SizeIndex(64)].Set(-1);
       },
       [] {
         Counts c = DefaultCounts();
         c[128] = {2, 0};
         c.erase(64);
         return c;
       }},
  };
  // The order matters: the reset removes what the former case set, the case then makes its
  // changes, and only Start builds the slots from them.
  for (const Case& c : cases) {
    ResetStreamingVars();
    SetVideoMemory(256);
    c.setup(*this);
    Start();
    EXPECT_EQ(SlotCounts(), c.expected()) << c.what;
    uint64_t bytes = 0;
    for (const auto& slot : Dtm().GetSlots()) bytes += VNX::SlotTextureBytes(slot.size, slot.format);
    // The running total must match the slots that exist now, so bytes left over from the former
    // case's pool would show here. For the cases without slots both sides are 0.
    EXPECT_EQ(CDynamicTextureManager::GetSlotBytes(), bytes) << c.what;
    EXPECT_EQ(CDynamicTextureManager::GetHalfMinSize(), 32) << c.what;
  }
  // A 1024 DXT1 slot with its chain: 524288 + 131072 + ... + 2 + 0 bytes.
  EXPECT_EQ(VNX::SlotTextureBytes(1024, Gfx::kFmtDXT1), 699050u);
  // 16 + 4 + 1 bytes: the chain is counted at one byte per pixel, not in whole 4x4 blocks, which
  // would give 48.
  EXPECT_EQ(VNX::SlotTextureBytes(4, Gfx::kFmtDXT5), 21u);
}

// Priority 100 boosted by 1.7 is 170, twice that is 340: 1024 halves to 512 and then to 256, the
// first size not above 340. Inaccurate sizing halves once more, to 128. Priority 1000 gives a
// limit of 3400, so the full size stays. A priority or boost of zero, a negative priority or an
// empty texture needs nothing.
TEST_F(Streaming, NeededSizeHalvesToTwiceTheBoostedPriority) {
  struct Case {
    uint32_t full;
    float priority;
    bool accurate;
    float boost;
    uint32_t need;
  } const cases[] = {
      {1024, 0.0f, true, 1.7f, 0},     {1024, -5.0f, true, 1.7f, 0},  {1024, 100.0f, true, 1.7f, 256},
      {1024, 100.0f, false, 1.7f, 128}, {1024, 1000.0f, true, 1.7f, 1024}, {256, 100.0f, true, 1.7f, 256},
      {1024, 100.0f, true, 0.0f, 0},    {0, 100.0f, true, 1.7f, 0},
  };
  for (const Case& c : cases) {
    CDynamicTextureManager::SetAccurate(c.accurate);
    CDynamicTextureManager::SetPriorityBoost(c.boost);
    EXPECT_EQ(CDynamicTextureManager::GetNeededSize(c.full, c.priority), c.need)
        << c.full << " " << c.priority << " " << c.accurate << " " << c.boost;
  }
  CDynamicTextureManager::SetPriorityBoost(1.7f);
  Start();
  // Fits half the minimum size over the boost: 32 / 1.7 = 18.8, cut to 18.
  EXPECT_EQ(CDynamicTextureManager::GetScaledMinSize(), 18);
}

TEST_F(Streaming, ARequestShowsTheFallbackUntilItsSlotIsFilled) {
  // Replaces the empty index written by SetUp. It has to be in place before Start, which loads the
  // atlases.
  WriteText("Textures/Fallback/index.xml",
            "<atlases><texture name=\"tex/big.dds\"><normal atlas=\"atlas.dds\" remap=\"0,0;0.5,0.5\"/></texture>"
            "</atlases>");
  // The file exists before the fallback set registers its name as streamed.
  Write("tex/big.dds", DdsFile(PatternImage(kPixDXT1, 1024, 1024, 11)));
  Start();
  const int32_t id = Streamed("tex/big.dds", 1024);
  ASSERT_TRUE(EntryOf(id).dynamic);
  Gfx::BaseTexture* fallback = VNX::TextureManager::GetD3DTexture(id);
  ASSERT_NE(fallback, nullptr);
  // The third remap number is 0.5 while the atlas stands in, and 1.0 further down once the texture
  // has a slot of its own.
  EXPECT_EQ(VNX::TextureManager::GetTextureRemap(id)[2], 0.5f);

  Frame({{id, 100.0f}});
  const int32_t loading = Dtm().GetLoadingSlotOfTexture(id);
  ASSERT_NE(loading, -1);
  EXPECT_EQ(SlotSize(loading), 256u) << "priority 100 boosted to 170 needs 256 of 1024";
  // A slot being filled must not be shown yet, so the texture still answers with the fallback.
  EXPECT_EQ(VNX::TextureManager::GetD3DTexture(id), fallback);
  int frames = 1;
  while (Dtm().GetSlotOfTexture(id) == -1 && frames < 10) {
    Frame({{id, 100.0f}});
    ++frames;
  }
  // The slot that was loading becomes the shown one; nothing moves to another slot.
  ASSERT_EQ(Dtm().GetSlotOfTexture(id), loading);
  EXPECT_EQ(VNX::TextureManager::GetD3DTexture(id), Dtm().GetSlots()[size_t(loading)].texture);
  EXPECT_EQ(VNX::TextureManager::GetTextureRemap(id)[2], 1.0f);
  EXPECT_GT(gpu.device->GetRecorder()->CountCalls("UpdateSurface"), 0u);

  // Inaccurate sizing halves once more.
  CDynamicTextureManager::SetAccurate(false);
  const int32_t other = Streamed("tex/other.dds", 1024);
  Frame({{other, 100.0f}});
  EXPECT_EQ(SlotSize(Dtm().GetLoadingSlotOfTexture(other)), 128u);
}

// Priority 100 needs 256 of 1024. Priority 30 gives 51, doubled 102, so the size halves on past
// 128 to 64.
TEST_F(Streaming, AStaleSlotShowsItsTextureAgainWithoutARead) {
  Start();
  const int32_t id = Streamed("tex/a.dds", 1024);
  Dtm().SetDecay(0.0f);
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);
  const int32_t big = Dtm().GetSlotOfTexture(id);
  ASSERT_EQ(SlotSize(big), 256u);
  // Needing less within the reload delay gives the slot up (it stays stale) and
  // plans the texture at its smaller size.
  Frame({{id, 30.0f}});
  // Free but still carrying the texture's id is what makes a slot stale: it can be handed to
  // another texture, yet its contents are still good for this one.
  EXPECT_EQ(Dtm().GetSlots()[size_t(big)].state, CDynamicTextureManager::kFree);
  EXPECT_EQ(Dtm().GetSlots()[size_t(big)].textureId, id);
  // Frame does not move the test clock, so these frames pass within the reload delay.
  ASSERT_GT(FramesUntilResident(id, 30.0f), 0);
  EXPECT_EQ(SlotSize(Dtm().GetSlotOfTexture(id)), 64u);
  // After the delay the texture is wanted large again: the stale slot shows it
  // at once.
  g_testTicks += 5000;
  // Taken after the small slot was filled, so an upload in the next frame would raise the count.
  const uint32_t reads = gpu.device->GetRecorder()->CountCalls("UpdateSurface");
  Frame({{id, 100.0f}});
  EXPECT_EQ(Dtm().GetSlotOfTexture(id), big);
  EXPECT_EQ(Dtm().GetLoadingSlotOfTexture(id), -1);
  EXPECT_EQ(gpu.device->GetRecorder()->CountCalls("UpdateSurface"), reads);
}

// At these priorities the three textures need their full 256, but the level has two DXT1 slots.
// The two highest priorities take them, and the third goes down to the single DXT1 slot at 128.
TEST_F(Streaming, AFullLevelFallsBackToTheNextSmallerSize) {
  Var::DTM_forced_dxt1[SizeIndex(256)].Set(2);
  Start();
  const int32_t a = Streamed("tex/a.dds", 256), b = Streamed("tex/b.dds", 256), c = Streamed("tex/c.dds", 256);
  Frame({{a, 300.0f}, {b, 200.0f}, {c, 100.0f}});
  EXPECT_EQ(SlotSize(Dtm().GetLoadingSlotOfTexture(a)), 256u);
  EXPECT_EQ(SlotSize(Dtm().GetLoadingSlotOfTexture(b)), 256u);
  EXPECT_EQ(SlotSize(Dtm().GetLoadingSlotOfTexture(c)), 128u);
  // A DXT5 file finds no DXT1 slot; a file of another format none at all.
  const int32_t d = Streamed("tex/d.dds", 64, kPixDXT5);
  const int32_t e = Streamed("tex/e.dds", 64, kPixA8R8G8B8);
  // The 64 level has one slot of each format, so it is the format and not a lack of room that
  // decides here.
  Frame({{d, 100.0f}, {e, 100.0f}});
  EXPECT_EQ(Dtm().GetSlots()[size_t(Dtm().GetLoadingSlotOfTexture(d))].format, Gfx::kFmtDXT5);
  EXPECT_EQ(Dtm().GetLoadingSlotOfTexture(e), -1);
}

TEST_F(Streaming, ReleasedTexturesKeepTheirSlotsOnlyWhileRequested) {
  Start();
  const int32_t id = Streamed("tex/a.dds", 256);
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);
  const int32_t slot = Dtm().GetSlotOfTexture(id);
  // The release and a request meet in the same frame. The request wins: the slot stays and the
  // release is dropped, not kept for later, which is why the second part has to unload again.
  VNX::TextureManager::UnloadTexture(id);
  Frame({{id, 100.0f}});
  EXPECT_EQ(Dtm().GetSlotOfTexture(id), slot);
  EXPECT_EQ(Dtm().GetReleaseQueueLength(), 0u);
  VNX::TextureManager::UnloadTexture(id);
  Frame({});
  EXPECT_EQ(Dtm().GetSlotOfTexture(id), -1);
  // A released slot forgets its texture, unlike a stale one, which keeps the id.
  EXPECT_EQ(Dtm().GetSlots()[size_t(slot)].textureId, -1);
}

TEST_F(Streaming, ALoadingTextureIsNotPlannedAgainAndReleasesWaitForIt) {
  Start();
  const int32_t id = Streamed("tex/a.dds", 1024);
  Frame({{id, 100.0f}});
  const int32_t loading = Dtm().GetLoadingSlotOfTexture(id);
  ASSERT_NE(loading, -1);
  // Wanted larger while its read runs: still one slot.
  VNX::TextureManager::UnloadTexture(id);
  // Priority 1000 would need the full 1024, but the running read keeps its 256 slot.
  Frame({{id, 1000.0f}});
  int busy = 0;
  for (const auto& s : Dtm().GetSlots())
    if (s.textureId == id) ++busy;
  EXPECT_EQ(busy, 1);
  // The read may end during this very frame, and then the release need not wait; the queue is
  // checked only while the slot is still loading.
  if (Dtm().GetLoadingSlotOfTexture(id) != -1) {
    EXPECT_EQ(Dtm().GetReleaseQueueLength(), 1u) << "the release waits for the read";
  }
}

TEST_F(Streaming, ForcedFallbacksFreezeAndTheForcedErrorTextureShowsEverywhere) {
  Start();
  const int32_t id = Streamed("tex/a.dds", 256);
  Frame({{id, 100.0f}});
  ASSERT_NE(Dtm().GetLoadingSlotOfTexture(id), -1);
  Dtm().SetForceFallbacks(true);
  const uint32_t frame = Dtm().GetFrame();
  // Five frames would normally be enough for polls to end the read. The frame counter goes on
  // while the slot stays in its loading state.
  for (int i = 0; i < 5; ++i) Frame({{id, 100.0f}});
  EXPECT_EQ(Dtm().GetFrame(), frame + 5);
  EXPECT_NE(Dtm().GetLoadingSlotOfTexture(id), -1) << "no polling";
  Dtm().SetForceFallbacks(false);
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);

  Dtm().SetForceErrorTexture(true);
  Gfx::BaseTexture* error = Table().GetTexture(CDynamicTextureManager::GetErrorTextureId());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(CDynamicTextureManager::GetErrorTextureId(), 0);
  // The texture is resident by now, so the error texture goes before a filled slot as well.
  EXPECT_EQ(VNX::TextureManager::GetD3DTexture(id), error);
  Dtm().SetForceErrorTexture(false);
  EXPECT_NE(VNX::TextureManager::GetD3DTexture(id), error);
}

TEST_F(Streaming, SwitchingOffFreesTheSlotsAndOnMakesThemAgain) {
  Start();
  const int32_t id = Streamed("tex/a.dds", 256);
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);
  const size_t count = Dtm().GetSlots().size();
  VNX::TextureManager::EnableDTM(false);
  EXPECT_FALSE(VNX::TextureManager::IsDTMEnabled());
  EXPECT_EQ(Dtm().GetSlotOfTexture(id), -1);
  // Slot entries may stay in the list, but none may hold on to a device texture.
  for (const auto& s : Dtm().GetSlots()) EXPECT_EQ(s.texture, nullptr);
  // Without streaming the file loads whole.
  EXPECT_NE(VNX::TextureManager::GetD3DTexture(id), nullptr);
  VNX::TextureManager::EnableDTM(true);
  EXPECT_EQ(Dtm().GetSlots().size(), count);
  for (const auto& s : Dtm().GetSlots()) EXPECT_NE(s.texture, nullptr);
  EXPECT_GT(FramesUntilResident(id, 100.0f), 0);
}

TEST_F(Streaming, SlotsMadeWhileStreamingIsOffAreKeptWhenItIsSwitchedOn) {
  // The manager of the fixture streams nothing; the slots are made anyway (as
  // the frame loop does on a setting's change).
  Dtm().CreateSlots();
  // A copy, so that the textures from before the switch can be compared with those after it.
  const std::vector<VNX::CDynamicTextureManager::Slot> before = Dtm().GetSlots();
  ASSERT_FALSE(before.empty());
  VNX::TextureManager::EnableDTM(true);
  const std::vector<VNX::CDynamicTextureManager::Slot> after = Dtm().GetSlots();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].texture, before[i].texture) << i;
  // Slots listed twice by size would make this sum larger than the pool.
  size_t listed = 0;
  for (const auto& [size, slots] : Dtm().GetSlotsBySize()) listed += slots.size();
  EXPECT_EQ(listed, after.size());
  const int32_t id = Streamed("tex/a.dds", 256);
  EXPECT_GT(FramesUntilResident(id, 100.0f), 0);
  VNX::TextureManager::EnableDTM(false);
}
