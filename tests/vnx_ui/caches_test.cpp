// The image and text caches: names, sizes by decoder and by DDS header, text
// keys and the entry sizes of effects, nine-slice centres.
#include <set>
#include <thread>

#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "qtk/sys/crException.h"
#include "ui_support.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

class Caches : public Interface {};

// A DDS file stb does not read: DXT1 blocks.
std::vector<uint8_t> Dxt1(uint32_t w, uint32_t h) {
  using namespace Platform::Image;
  Image image;
  image.format = kPixA8R8G8B8;
  image.width = w;
  image.height = h;
  // The level count and the number of buffers in data must agree: one level, one buffer of w * h *
  // 4 bytes.
  image.levels = 1;
  image.data.resize(1);
  image.data[0].assign(size_t(w) * h * 4, 0x80);
  // The conversion to DXT1 happens in place and has to come before EncodeDds, which writes the
  // format it finds. EXPECT is used because ASSERT cannot appear in a function that returns a
  // value.
  EXPECT_TRUE(PrepareImage(image, w, h, 1, kPixDXT1));
  std::vector<uint8_t> file;
  EXPECT_TRUE(EncodeDds(image, file));
  return file;
}

}  // namespace

TEST_F(Caches, ImagesAreFoundByNameInAnyCaseAndSizedByTheirKind) {
  WriteFile("ui/Button.png", Png(48, 24));
  WriteFile("ui/blocks.dds", Dxt1(64, 32));
  WriteFile("ui/junk.png", std::vector<uint8_t>(100, 0x5A));
  // Names are folded to lower case before the lookup, so each spelling reaches the same entry and
  // the entry keeps the folded name.
  const int a = UIL::LookupImage("UI/BUTTON.PNG");
  ASSERT_GE(a, 0);
  EXPECT_EQ(UIL::LookupImage("ui/button.png"), a);
  EXPECT_TRUE(UIL::IsImageCached("Ui/Button.Png"));
  EXPECT_EQ(S().images[size_t(a)].name, "ui/button.png");
  // These are the encoded bytes of the file, not decoded pixels.
  EXPECT_EQ(S().images[size_t(a)].fileData.size(), Png(48, 24).size()) << "held for placement";
  const Box png = UIL::MeasureImage("ui/button.png");
  EXPECT_EQ(png.max, Point(48, 24));
  const Box dds = UIL::MeasureImage("ui/blocks.dds");
  EXPECT_EQ(dds.max, Point(64, 32));
  // A file that no decoder accepts leaves no entry behind. Neither does a missing one, so the
  // count below is 2: the button and the blocks.
  EXPECT_EQ(UIL::LookupImage("ui/junk.png"), -1);
  EXPECT_FALSE(UIL::IsImageCached("ui/junk.png"));
  EXPECT_EQ(UIL::MeasureImage("ui/missing.png").max, Point(0, 0));
  EXPECT_EQ(S().images.size(), 2u);
  // A file that appears later is found then.
  WriteFile("ui/missing.png", Png(2, 3));
  // The earlier failure was not remembered; otherwise the size would still be 0 by 0.
  EXPECT_EQ(UIL::MeasureImage("ui/missing.png").max, Point(2, 3));
}

TEST_F(Caches, TextKeysAndEntrySizes) {
  VNX::FontFaceCache::Get("Fixed, 12") = new FixedFace(2);
  EXPECT_EQ(UIL::MakeTextKey("ab", "Fixed, 12", UIL::kPlainText, 0, 0), "ab@Fixed, 12");
  EXPECT_EQ(UIL::MakeTextKey("ab", "Fixed, 12", UIL::kOutlineText, 2, 2), "ab@Fixed, 12_2_2_o");
  // The sign is part of the key, so shadows thrown in opposite directions do not share an entry.
  EXPECT_EQ(UIL::MakeTextKey("ab", "Fixed, 12", UIL::kShadowText, 3, -3), "ab@Fixed, 12_3_-3_s");
  // An unknown mode keeps the two numbers but gets no letter after the last underscore.
  EXPECT_EQ(UIL::MakeTextKey("ab", "Fixed, 12", 7, 1, 1), "ab@Fixed, 12_1_1_");
  QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
  const int plain = UIL::GetTextEntry("ab", "Fixed, 12", UIL::kPlainText, 0, 0);
  const int outline = UIL::GetTextEntry("ab", "Fixed, 12", UIL::kOutlineText, 2, 2);
  const int shadow = UIL::GetTextEntry("ab", "Fixed, 12", UIL::kShadowText, 3, 3);
  EXPECT_EQ(std::set<int>({plain, outline, shadow}).size(), 3u);
  EXPECT_EQ(UIL::GetTextEntry("ab", "Fixed, 12", UIL::kPlainText, 0, 0), plain);
  // Taken once the three entries exist; the later call with empty text adds none, so the reference
  // stays good.
  const UIL::TextEntry& p = S().texts[size_t(plain)];
  // Two characters of 8 pixels plus 1 make 17; the overhang of 2 widens the entry but not the
  // layout.
  EXPECT_EQ(p.layoutWidth, 17);
  EXPECT_EQ(p.width, 19) << "with the overhang";
  EXPECT_EQ(p.height, 13);
  // An outline needs its margin on both sides, 2 * 2 = 4, while a shadow reaches one way and adds
  // its 3 once.
  EXPECT_EQ(S().texts[size_t(outline)].width, p.width + 4);
  EXPECT_EQ(S().texts[size_t(outline)].height, p.height + 4);
  EXPECT_EQ(S().texts[size_t(shadow)].width, p.width + 3);
  EXPECT_EQ(S().texts[size_t(shadow)].height, p.height + 3);
  // Empty text gives -1 and no entry, so callers must be ready for an index that is not one.
  EXPECT_EQ(UIL::GetTextEntry("", "Fixed, 12", UIL::kPlainText, 0, 0), -1);
  EXPECT_EQ(S().texts.size(), 3u);
  // Measured text is 3 * 8 = 24 by 12, without the extra pixel that entries have in each
  // direction.
  EXPECT_EQ(UIL::MeasureText("Fixed, 12", "abc").max, Point(24, 12));
  EXPECT_EQ(UIL::MeasureText("Nothing", "abc").max, Point(0, 0)) << "no face without a size";
}

TEST_F(Caches, CentreRectanglesFromMarkerPixels) {
  // Markers are pixels that are not black, along the top row for x and the left column for y. Here
  // they are at x = 5 and 27 and at y = 4.
  WriteFile("ui/panel.png", Png(32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
    if (y == 0 && (x == 5 || x == 27)) return 0xFFFF0000;
    if (x == 0 && y == 4) return 0x000000FF;  // alpha does not matter
    return 0xFF000000;
  }));
  const Box c = UIL::GetCenterRectangle("ui/panel.png");
  EXPECT_EQ(c.min, Point(5, 4));
  // The left column has no second marker, so the centre runs down to the last row, 31.
  EXPECT_EQ(c.max, Point(27, 31));
  // Cached under the name as given.
  WriteFile("ui/panel.png", Png(8, 8));
  EXPECT_EQ(UIL::GetCenterRectangle("ui/panel.png").min, Point(5, 4));
  // Unlike the image cache, this one does not fold case: the new spelling misses, reads the 8 by 8
  // file and finds its first marker at 0.
  EXPECT_EQ(UIL::GetCenterRectangle("UI/panel.png").min, Point(0, 0));

  // Undecodable: the whole image is the centre, and nothing is cached.
  WriteFile("ui/bad.png", std::vector<uint8_t>(64, 1));
  Box bad = UIL::GetCenterRectangle("ui/bad.png");
  EXPECT_EQ(bad.min, Point(0, 0));
  // A max of -1 marks a rectangle that is not valid, so callers have to test IsValid before using
  // the corners.
  EXPECT_EQ(bad.max, Point(-1, -1));
  EXPECT_FALSE(bad.IsValid());
  WriteFile("ui/bad.png", Png(4, 4));
  // The first two markers set the range: 0 and 1 in both directions, although the image is 4 wide.
  // That also shows the failed decode was not kept.
  EXPECT_EQ(UIL::GetCenterRectangle("ui/bad.png").max, Point(1, 1)) << "every grey pixel is a marker";

  // A missing file raises, and the lock is free afterwards.
  EXPECT_THROW(UIL::GetCenterRectangle("ui/missing.png"), QTK::Exception);
  bool taken = false;
  // Another thread has to ask, since a critical section lets the thread that owns it enter again
  // and would hide a lock left held.
  std::thread other([&] {
    taken = UIL::Detail::GetLock().TryEnter();
    if (taken) UIL::Detail::GetLock().Leave();
  });
  // The join comes before taken is read, so the other thread has finished writing it.
  other.join();
  EXPECT_TRUE(taken);
}
