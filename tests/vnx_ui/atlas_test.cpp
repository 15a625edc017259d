// The atlas: the rectangle packer, image placement and eviction, text slots
// and strips, the white block, outline and shadow effects, device loss, and
// uploads only in changed frames.
#include "ui_support.h"

using namespace UiTest;
namespace UIL = VNX::UIL;
using VNX::RectPacker;

namespace {

// Text fills and queues an entry, Render packs and draws what is queued, and Staged then reads the
// packed texels back, so a test calls them in that order.
class Atlas : public Interface {
 protected:
  // The full staging texture's texel.
  static uint32_t Staged(int x, int y) {
    // The rows are 2048 texels of four bytes with no padding: texel (3, 1) starts at byte (2048 +
    // 3) * 4 = 8204.
    std::vector<uint8_t>& bytes = S().fullStaging->LevelBytes(0, 0);
    uint32_t v;
    std::memcpy(&v, &bytes[(size_t(y) * 2048 + size_t(x)) * 4], 4);
    return v;
  }
  // A text entry of the face with the given effect.
  static int Text(const char* text, int mode, int size, Point direction) {
    // Held across the lookup, the writes to the entry and the queueing, so that nothing else can
    // change the shared state between them.
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    int a = 0, b = 0;
    // The lookup takes the effect's reach in x and y, not its direction and size: an outline of 2
    // gives 2 and 2, a shadow of 3 towards (-1, 0) gives -3 and 0.
    if (mode == UIL::kOutlineText) a = b = size;
    if (mode == UIL::kShadowText) a = direction.x * size, b = direction.y * size;
    const int index = UIL::GetTextEntry(text, "Dot, 1", mode, a, b);
    // Fetched after GetTextEntry, because adding an entry may move the ones already there.
    UIL::TextEntry& e = S().texts[size_t(index)];
    e.effectMode = mode;
    e.effectSize = size;
    e.effectDirection = direction;
    // The box has no area because the tests look at the atlas and not at the screen.
    UIL::QueueTextStrip(B(0, 0, 0, 0), index, 0, e.layoutWidth, 0xFFFFFFFF);
    return index;
  }
  void Render() {
    Device()->BeginScene();
    UIL::Render();
    Device()->EndScene();
  }
};

// One pixel of coverage 0x80 at the pen for each character; measures nothing,
// so that an entry is its effect's margin plus one texel.
struct DotFace : VNX::IFontFace {
  void Measure(Box& box, const char*, QTK::i32* overhang) override {
    box = Box();
    if (overhang) *overhang = 0;
  }
  // The four bytes are equal, so the channel order does not matter. The other texels stay as the
  // caller left them.
  void Rasterize(const char*, QTK::u32* pixels, QTK::i32, QTK::i32) override { pixels[0] = 0x80808080; }
};

}  // namespace

TEST(RectPackerTest, RootSplitsAndDryRuns) {
  // The root is one texel smaller than the box each way: 1024 by 1024 becomes 1023 by 1023, or
  // 1046529 texels. A width of 1024 therefore fails below.
  RectPacker p(B(1024, 0, 2048, 1024));
  EXPECT_EQ(p.GetSlot(0).w, 1023);
  EXPECT_EQ(p.GetSlot(0).h, 1023);
  EXPECT_EQ(p.GetTotalArea(), 1046529);
  EXPECT_EQ(p.Alloc(1024, 1, 7), -1);
  EXPECT_EQ(p.Alloc(1023, 1023, 7), 0);
  EXPECT_EQ(p.GetSlot(0).state, 0) << "an exact fit stays a leaf";
  EXPECT_EQ(p.Alloc(1, 1, 8), -1);
  EXPECT_EQ(p.GetUsage(), 100);

  p.Reset();
  // A smaller rectangle splits the root. The strip below keeps the full width and 1023 - 100 = 923
  // rows; the piece on the right starts at 1024 + 300 = 1324 and is only 100 high.
  ASSERT_EQ(p.Alloc(300, 100, 1), 0);
  const RectPacker::Slot& first = p.GetSlot(p.GetSlot(0).first);
  const RectPacker::Slot& second = p.GetSlot(p.GetSlot(0).second);
  EXPECT_EQ(std::vector<int>({first.x, first.y, first.w, first.h}), std::vector<int>({1024, 100, 1023, 923}));
  EXPECT_EQ(std::vector<int>({second.x, second.y, second.w, second.h}), std::vector<int>({1324, 0, 723, 100}));
  // Both pieces could hold 100 by 100; it goes to the right one, whose height it matches, and
  // leaves the large one whole.
  const int next = p.Alloc(100, 100, 2);
  EXPECT_EQ(p.GetSlot(next).x, 1324);
  EXPECT_EQ(p.GetSlot(next).y, 0);

  // TryFitAll must leave no trace. In the second list 10 by 10 fits before 1023 by 1023 fails, so
  // a failed trial has to be undone as well.
  const int slots = p.GetSlotCount(), used = p.GetUsedArea();
  EXPECT_TRUE(p.TryFitAll({{10, 10}, {500, 500}}));
  EXPECT_FALSE(p.TryFitAll({{10, 10}, {1023, 1023}}));
  EXPECT_EQ(p.GetSlotCount(), slots);
  EXPECT_EQ(p.GetUsedArea(), used);
}

TEST_F(Atlas, ImagesGoIntoTheAtlasSmallestFirstOrGetTexturesOfTheirOwn) {
  WriteFile("ui/big.png", Png(512, 512));
  // A side over 512 keeps an image out of the atlas, not its area: 513 by 10 is far smaller than
  // the 512 by 512 that gets in.
  WriteFile("ui/wide.png", Png(513, 10));
  WriteFile("ui/tall.png", Png(10, 513));
  WriteFile("ui/small.png", Png(8, 8));
  WriteFile("ui/mid.png", Png(64, 32));
  // Mid is queued before small and big comes first, so the slot order checked below cannot come
  // from the order of drawing.
  for (const char* name : {"ui/big.png", "ui/wide.png", "ui/tall.png", "ui/mid.png", "ui/small.png"})
    UIL::DrawImage(name, B(0, 0, 10, 10), Box(), 0xFFFFFFFF);
  Render();
  auto entry = [](const char* name) -> UIL::ImageEntry& { return S().images[size_t(S().imageMap.at(name))]; };
  EXPECT_GE(entry("ui/big.png").atlasSlot, 0);
  EXPECT_EQ(entry("ui/wide.png").atlasSlot, -1);
  EXPECT_TRUE(entry("ui/wide.png").ownTexture);
  EXPECT_TRUE(entry("ui/tall.png").ownTexture);
  // Smallest area first: the packer handed out their slots in that order.
  EXPECT_LT(entry("ui/small.png").atlasSlot, entry("ui/mid.png").atlasSlot);
  // The areas are 64, 2048 and 262144 texels.
  EXPECT_LT(entry("ui/mid.png").atlasSlot, entry("ui/big.png").atlasSlot);
  EXPECT_TRUE(entry("ui/small.png").fileData.empty()) << "the bytes are let go once copied";
  // The pixels are in the staging texture, with the white block.
  const RectPacker::Slot& slot = S().imagePacker->GetSlot(entry("ui/small.png").atlasSlot);
  EXPECT_EQ(Staged(slot.x + 3, slot.y + 3), 0xFF808080u);
  EXPECT_EQ(Staged(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 3, 3, 0}));
  EXPECT_EQ(UIL::GetImageCacheUsage(), S().imagePacker->GetUsage());
}

TEST_F(Atlas, AFullRepackEvictsImagesNoCommandDraws) {
  WriteFile("ui/a.png", Png(20, 20));
  WriteFile("ui/b.png", Png(30, 30));
  UIL::DrawImage("ui/a.png", B(0, 0, 10, 10), Box(), 0xFFFFFFFF);
  UIL::DrawImage("ui/b.png", B(0, 0, 10, 10), Box(), 0xFFFFFFFF);
  Render();
  ASSERT_EQ(S().images.size(), 2u);
  // With its command gone, nothing draws a.png any more, though its entry and slot are still there
  // until the repack.
  S().commands.clear();
  UIL::DrawImage("ui/b.png", B(0, 0, 10, 10), Box(), 0xFFFFFFFF);
  UIL::ReloadImages();
  Render();
  ASSERT_EQ(S().images.size(), 1u);
  // Dropping a.png leaves b.png at index 0, so the index held by the queued command has to follow
  // the entry to its new place.
  EXPECT_EQ(S().images[size_t(S().commands[0].index)].name, "ui/b.png");
  EXPECT_FALSE(UIL::IsImageCached("ui/a.png"));
  EXPECT_GE(S().images[0].atlasSlot, 0);
}

TEST_F(Atlas, AfterADeviceLossTheAtlasIsRebuiltWithoutReadingAFile) {
  // Each texel has its own colour, (3, 2) being 0xFF030200, so a shifted or flipped copy would
  // show as well as a blank one.
  WriteFile("ui/a.png", Png(20, 20, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x << 16) | (y << 8); }));
  VNX::FontFaceCache::Get("Dot, 1") = new DotFace();
  UIL::DrawImage("ui/a.png", B(0, 0, 20, 20), Box(), 0xFFFFFFFF);
  Text("x", UIL::kPlainText, 0, Point(0, 0));
  Render();
  // A copy, since the loss and the rebuild work on the staging texture itself.
  const std::vector<uint8_t> before = S().fullStaging->LevelBytes(0, 0);
  // The file is gone: a read would leave the image's slot blank.
  dispatch = nullptr;
  // The new disk is empty and is mounted before FS::Init makes the new dispatcher current, so any
  // later read of ui/a.png fails.
  disk = QTK::CreateMemFS();
  dispatch = QTK::CreateDispatchFS();
  dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
  QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
  Rec().SimulateLoss(1, 0);
  // The first check still reports the loss and the second brings the device back. The texture
  // stays null until the next Render makes it again.
  EXPECT_FALSE(renderDevice->CheckDevice());
  ASSERT_TRUE(renderDevice->CheckDevice());
  EXPECT_EQ(S().uiTexture, nullptr);
  // Cleared so that the count below covers the rebuild alone.
  Rec().calls.clear();
  Render();
  ASSERT_TRUE(S().uiTexture);
  // Comparing the whole level covers the image, the text and the white block at once, and also
  // that they went back to the same places.
  EXPECT_EQ(S().fullStaging->LevelBytes(0, 0), before);
  EXPECT_EQ(Rec().CountCalls("UpdateTexture"), 1u);
  // An unchanged frame uploads nothing.
  Rec().calls.clear();
  Render();
  EXPECT_EQ(Rec().CountCalls("UpdateTexture"), 0u);
  // The frame is still drawn, from the texture uploaded before; only the upload is left out.
  EXPECT_EQ(Rec().CountCalls("DrawPrimitive 4"), 1u);
}

TEST_F(Atlas, TextTakesOneSlotOrStripsBesideTheWhiteBlock) {
  VNX::FontFaceCache::Get("Fixed, 12") = new FixedFace();
  VNX::FontFaceCache::Get("Overhanging, 12") = new FixedFace(7);
  auto entry = [](int chars, const char* font = "Fixed, 12") {
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    const int index = UIL::GetTextEntry(std::string(size_t(chars), 'w'), font, UIL::kPlainText, 0, 0);
    UIL::QueueTextStrip(B(0, 0, 0, 0), index, 0, S().texts[size_t(index)].layoutWidth, 0xFFFFFFFF);
    return index;
  };
  // The widths come in strip order, which is the order from left to right in the text.
  auto widths = [](int index) {
    std::vector<int> w;
    for (int s : S().texts[size_t(index)].strips) w.push_back(S().textPacker->GetSlot(s).w);
    return w;
  };
  // 8 pixels a character plus 1: 511 and 512 fit one slot, 513 does not.
  S().texts.reserve(8);
  const int one = entry(63);   // 505
  const int cut = entry(64);   // 513
  const int word = entry(124, "Overhanging, 12");  // 993 + 7 = 1000 by 13
  Render();
  EXPECT_EQ(widths(one), std::vector<int>{505});
  // Text wider than 512 is cut every 256 texels and the last strip takes the rest: 513 = 256 + 256
  // + 1 and 1000 = 3 * 256 + 232.
  EXPECT_EQ(widths(cut), (std::vector<int>{256, 256, 1}));
  EXPECT_EQ(widths(word), (std::vector<int>{256, 256, 256, 232}));
  // The white block is the packer's first allocation, so it holds the root slot, cut down to 3 by
  // 3. Its reserved owner tells it from a text entry.
  const RectPacker::Slot& white = S().textPacker->GetSlot(0);
  EXPECT_EQ(std::vector<int>({white.x, white.y, white.w, white.h, white.owner}),
            std::vector<int>({0, 0, 3, 3, RectPacker::kReserved}));
  // The strips side by side reproduce the word.
  std::vector<uint32_t> expected(1000 * 13, 0);
  // The pitch is in bytes, hence 1000 * 4 for a row of 1000 texels.
  FixedFace().Rasterize(std::string(124, 'w').c_str(), expected.data(), 1000 * 4, 13);
  // x is where the current strip begins in the word. Mismatches are counted so that a bad copy
  // gives one failure and not up to 13000.
  int x = 0, wrong = 0;
  for (int s : S().texts[size_t(word)].strips) {
    const RectPacker::Slot& slot = S().textPacker->GetSlot(s);
    EXPECT_FALSE(slot.x < 3 && slot.y < 3) << "no text on the white block";
    // Column 5 of row 2 in the second strip is compared with texel 2 * 1000 + 256 + 5 = 2261 of
    // the word.
    for (int r = 0; r < 13; ++r)
      for (int c = 0; c < slot.w; ++c) wrong += Staged(slot.x + c, slot.y + r) != expected[size_t(r) * 1000 + x + c];
    x += slot.w;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(UIL::GetTextCacheUsage(), S().textPacker->GetUsage());
}

TEST_F(Atlas, OutlinesAndShadowsAroundAGlyphPixel) {
  VNX::FontFaceCache::Get("Dot, 1") = new DotFace();
  const int outline = Text("o", UIL::kOutlineText, 2, Point(0, 0));
  const int down = Text("s", UIL::kShadowText, 3, Point(1, 1));
  const int left = Text("l", UIL::kShadowText, 3, Point(-1, 0));
  Render();
  auto pixels = [](int index) {
    const UIL::TextEntry& e = S().texts[size_t(index)];
    // These entries are a few texels wide and take one strip; at() throws if Render has placed
    // none.
    const RectPacker::Slot& slot = S().textPacker->GetSlot(e.strips.at(0));
    std::vector<std::string> rows;
    for (int y = 0; y < e.height; ++y) {
      std::string row;
      for (int x = 0; x < e.width; ++x) row += Staged(slot.x + x, slot.y + y) == 0x80808080u ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  };
  // The one glyph texel grows by 2 on each side, so the entry is 1 + 2 * 2 = 5 wide and high and
  // is filled completely.
  EXPECT_EQ(pixels(outline), (std::vector<std::string>{"#####", "#####", "#####", "#####", "#####"}));
  // The glyph at (0, 0) itself is not drawn: the plain entry goes on top.
  EXPECT_EQ(pixels(down), (std::vector<std::string>{"....", ".#..", "..#.", "...#"}));
  // A shadow to the left moves the pen to x = 3 in an entry 1 + 3 = 4 wide; the copies at
  // distances 1 to 3 land on x = 2, 1 and 0.
  EXPECT_EQ(pixels(left), (std::vector<std::string>{"###."}));
}
