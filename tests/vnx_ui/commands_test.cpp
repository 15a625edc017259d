// The drawing operations: clip rects carried by commands, the screen and safe
// areas, nine-slice frames and text strips.
#include "ui_support.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

class Commands : public Interface {};

bool SameBox(const Box& a, const Box& b) { return a.min == b.min && a.max == b.max; }

}  // namespace

TEST_F(Commands, ACommandKeepsTheClipRectItWasQueuedWith) {
  EXPECT_TRUE(SameBox(UIL::GetClipRect(), B(0, 0, 1024, 768))) << "the whole screen at Init";
  UIL::SetClipRect(B(10, 20, 300, 400));
  UIL::DrawSolidRect(B(0, 0, 50, 50), 0xFF112233);
  UIL::SetClipRect(B(5, 6, -1, -1));
  UIL::DrawLine(Point(1, 2), Point(3, 4), 0xFF000000);
  ASSERT_EQ(S().commands.size(), 2u);
  // The clip rect was copied into the command, so the later SetClipRect did not reach it.
  EXPECT_TRUE(SameBox(S().commands[0].clip, B(10, 20, 300, 400)));
  // Max x -1: no clipping right of and below the min corner.
  EXPECT_TRUE(SameBox(S().commands[1].clip, B(5, 6, 10000000, 10000000)));
  EXPECT_TRUE(SameBox(UIL::GetClipRect(), B(5, 6, 10000000, 10000000)));
  EXPECT_EQ(S().commands[1].type, UIL::kCmdLine);
  // A line has no box: dest.min is its start and dest.max its end.
  EXPECT_TRUE(SameBox(S().commands[1].dest, B(1, 2, 3, 4)));
  // Queueing marks the frame for rebuilding, so the new commands reach the vertices.
  EXPECT_TRUE(S().rebuild);
}

TEST_F(Commands, ScreenAndSafeArea) {
  EXPECT_TRUE(SameBox(UIL::GetScreenSize(), B(0, 0, 1024, 768)));
  EXPECT_TRUE(SameBox(UIL::GetSafeArea(), B(51, 38, 921, 691)));
  EXPECT_EQ(UIL::GetColor(), 0xFFFFFFFFu);
  UIL::SetColor(0x7F00FF00);
  EXPECT_EQ(UIL::GetColor(), 0x7F00FF00u);
  EXPECT_EQ(UIL::GetFont(), "Arial, 16");
}

TEST_F(Commands, PrimitivesFillTheirFields) {
  UIL::DrawSolidTriangle(Point(1, 2), Point(3, 4), Point(5, 6), 0xFFABCDEF);
  UIL::DrawMinimap(B(0, 0, 64, 64));
  UIL::DrawVideo(B(1, 1, 2, 2), nullptr);
  ASSERT_EQ(S().commands.size(), 3u);
  const UIL::Command& t = S().commands[0];
  EXPECT_EQ(t.type, UIL::kCmdTriangle);
  // A triangle's three points are spread over two boxes: the first two in dest and the third in
  // source.min, with source.max left at zero.
  EXPECT_TRUE(SameBox(t.dest, B(1, 2, 3, 4)));
  EXPECT_EQ(t.source.min, Point(5, 6));
  EXPECT_EQ(t.source.max, Point(0, 0));
  EXPECT_EQ(S().commands[1].type, UIL::kCmdMinimap);
  EXPECT_EQ(S().commands[2].type, UIL::kCmdVideo);
  // The flag is set by queueing the command, even with a null texture.
  EXPECT_TRUE(UIL::IsVideoShown());
  UIL::Invalidate();
  // Building an invalidated frame starts from an empty command list and a cleared video flag.
  // Nothing draws during this build, so both stay that way.
  UIL::BuildFrame();
  EXPECT_FALSE(UIL::IsVideoShown());
  EXPECT_TRUE(S().commands.empty());
}

TEST_F(Commands, TiledAndStretchedFrames) {
  WriteFile("ui/frame.png", Png(30, 30));
  // Counts the pieces that have an area. Tiling also queues cut pieces of zero width or height,
  // which are checked for type but not counted.
  auto pieces = [&](bool whole10) {
    int n = 0;
    for (const UIL::Command& c : S().commands) {
      const int w = c.dest.max.x - c.dest.min.x, h = c.dest.max.y - c.dest.min.y;
      EXPECT_EQ(c.type, UIL::kCmdImage);
      if (w > 0 && h > 0) {
        ++n;
        if (whole10) {
          EXPECT_EQ(w, 10);
          EXPECT_EQ(h, 10);
        }
      }
    }
    return n;
  };
  // The centre from 10 to 20 in a 30 by 30 image makes all nine parts 10 by 10. The 100 by 60
  // target leaves 80 by 40 inside the border, or 8 columns by 4 rows of tiles.
  UIL::DrawFrame("UI/Frame.png", B(10, 10, 20, 20), B(0, 0, 100, 60), false, false);
  // 4 corners, 32 centre tiles (4 rows of 8), 4 pairs of left and right pieces
  // and 8 pairs of top and bottom pieces; the cut pieces have no area.
  EXPECT_EQ(pieces(true), 4 + 32 + 8 + 16);
  S().commands.clear();
  UIL::DrawFrame("ui/frame.png", B(10, 10, 20, 20), B(0, 0, 100, 60), true, false);
  // Stretching needs one piece for each of the nine parts, whatever the size of the target.
  ASSERT_EQ(S().commands.size(), 9u);
  EXPECT_EQ(pieces(false), 9);
  // The border keeps its 10 pixels and the centre takes the rest, up to 100 - 10 = 90 and 60 - 10
  // = 50.
  EXPECT_TRUE(SameBox(S().commands[4].dest, B(10, 10, 90, 50))) << "the stretched centre";
  EXPECT_TRUE(SameBox(S().commands[4].source, B(10, 10, 20, 20)));
  EXPECT_TRUE(SameBox(S().commands[1].dest, B(90, 0, 100, 10))) << "top right corner";
  S().commands.clear();
  UIL::DrawFrame("ui/frame.png", B(10, 10, 20, 20), B(0, 0, 100, 60), true, true);
  EXPECT_EQ(S().commands.size(), 8u) << "no centre";
  S().commands.clear();
  // Without an image there is nothing to cut into parts, so a missing file and an empty name both
  // queue nothing.
  UIL::DrawFrame("ui/missing.png", B(10, 10, 20, 20), B(0, 0, 100, 60), true, false);
  UIL::DrawFrame("", B(10, 10, 20, 20), B(0, 0, 100, 60), true, false);
  EXPECT_TRUE(S().commands.empty());
}

TEST_F(Commands, ImagesTakeTheWholeImageUnlessGivenASource) {
  WriteFile("ui/a.png", Png(40, 20));
  UIL::DrawImage("ui/a.png", B(0, 0, 40, 20), Box(), 0xFFFFFFFF);
  UIL::DrawImage("ui/a.png", B(0, 0, 40, 20), B(5, 5, 10, 10), 0xFFFFFFFF);
  // The corners are reversed, and a source that is not valid counts as none given: the whole 40 by
  // 20 is drawn.
  UIL::DrawImage("ui/a.png", B(0, 0, 40, 20), B(10, 10, 5, 5), 0xFFFFFFFF);  // not valid
  UIL::DrawImage("ui/none.png", B(0, 0, 40, 20), Box(), 0xFFFFFFFF);
  // Four calls but three commands, since the missing image is left out.
  ASSERT_EQ(S().commands.size(), 3u);
  EXPECT_TRUE(SameBox(S().commands[0].source, B(0, 0, 40, 20)));
  EXPECT_TRUE(SameBox(S().commands[1].source, B(5, 5, 10, 10)));
  EXPECT_TRUE(SameBox(S().commands[2].source, B(0, 0, 40, 20)));
}

TEST_F(Commands, TextStripsSitOnTheLine) {
  {
    // QueueTextStrip is called under the lock; the braces release it before the checks.
    QTK::CriticalSection::Scoped lock(UIL::Detail::GetLock());
    // -1 is what GetTextEntry returns for empty text, so its result can be passed on without a
    // test.
    UIL::QueueTextStrip(B(10, 20, 200, 34), -1, 0, 30, 0xFFFFFFFF);
    UIL::QueueTextStrip(B(10, 20, 200, 34), 0, 16, 30, 0xFF0000FF);
  }
  ASSERT_EQ(S().commands.size(), 1u) << "index -1 queues nothing";
  EXPECT_EQ(S().commands[0].type, UIL::kCmdText);
  // The strip starts 16 to the right of the line's left edge, 10 + 16 = 26, and ends 30 further on
  // at 56. Top and bottom are those of the line; its right edge at 200 plays no part.
  EXPECT_TRUE(SameBox(S().commands[0].dest, B(26, 20, 56, 34)));
  EXPECT_TRUE(S().commands[0].source.IsEmpty());
}
