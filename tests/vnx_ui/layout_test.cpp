// Lines laid out word by word, their outline and shadow variants, and the text
// drawers with their layer.
#include "ui_support.h"
#include "vnx/ui/uiTextDraw.h"
#include "vnx/ui/uiTextLayout.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

class Layout : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    // Fixed metrics make every expected position computable by hand, independent of installed
    // fonts. The second name is the default font of a text drawer.
    VNX::FontFaceCache::Get("Fixed, 12") = new FixedFace();
    VNX::FontFaceCache::Get("Lucida Console,12,bold") = new FixedFace();
  }
  struct Piece {
    std::string text;
    int x0, y0, x1, y1;
    uint32_t colour;
    bool operator==(const Piece& o) const {
      return text == o.text && x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && colour == o.colour;
    }
  };
  // Lists the queued text commands in drawing order and skips other kinds. The words come from the
  // entry each command refers to.
  static std::vector<Piece> Pieces() {
    std::vector<Piece> out;
    for (const UIL::Command& c : S().commands)
      if (c.type == UIL::kCmdText)
        out.push_back({S().texts[size_t(c.index)].text, c.dest.min.x, c.dest.min.y, c.dest.max.x, c.dest.max.y,
                       c.colour});
    return out;
  }
};

}  // namespace

// FixedFace: 8 pixels a character, so an entry's layout width is 8n + 1.
TEST_F(Layout, WordsAndBlanksArePiecesOfTheLine) {
  UIL::StretchText("ab cd", B(10, 20, 10, 20), "Fixed, 12", 0xFF112233);
  // A piece is one pixel wider than its advance, so neighbours overlap by one: "ab" covers 10 to
  // 27 and the blank starts at 26.
  EXPECT_EQ(Pieces(), (std::vector<Piece>{{"ab", 10, 20, 27, 20, 0xFF112233},
                                          {" ", 26, 20, 35, 20, 0xFF112233},
                                          {"cd", 34, 20, 51, 20, 0xFF112233}}));
  S().commands.clear();
  // The line measures 40: a box 80 wide doubles every piece.
  UIL::StretchText("ab cd", B(0, 0, 80, 12), "Fixed, 12", 0xFF112233);
  const std::vector<Piece> doubled = Pieces();
  ASSERT_EQ(doubled.size(), 3u);
  EXPECT_EQ(doubled[0].x1 - doubled[0].x0, 34);
  // The overlap stays one pixel when stretched: "ab" becomes 17 * 2 = 34 wide and the blank starts
  // at 34 - 1 = 33. The blank itself grows from 9 to 18.
  EXPECT_EQ(doubled[1].x0, 33);
  EXPECT_EQ(doubled[1].x1 - doubled[1].x0, 18);
  S().commands.clear();
  // Clearing the commands leaves the text entries in place, so both blanks reuse the one made by
  // the first line.
  const size_t entries = S().texts.size();
  UIL::StretchText("a  b", B(0, 0, 0, 0), "Fixed, 12", 1);
  std::vector<std::string> texts;
  for (const Piece& p : Pieces()) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", " ", " ", "b"}));
  EXPECT_EQ(S().texts.size(), entries + 2) << "only a and b are new";
  S().commands.clear();
  UIL::SetFont("Fixed, 12");
  // An empty font name falls back to the font chosen by SetFont.
  UIL::StretchText(" cd", B(0, 0, 0, 0), "", 1);
  texts.clear();
  for (const Piece& p : Pieces()) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{" ", "cd"})) << "a leading blank comes first";
  S().commands.clear();
  UIL::StretchText("", B(0, 0, 0, 0), "Fixed, 12", 1);
  UIL::StretchText("ab", B(0, 0, 0, 0), "Nothing", 1);
  UIL::StretchTextEffect(B(0, 0, 0, 0), "ab", "Fixed, 12", 1, 0, 2, 2, Point(0, 0));
  UIL::StretchTextEffect(B(0, 0, 0, 0), "", "Fixed, 12", 1, 1, 2, 2, Point(0, 0));
  EXPECT_TRUE(S().commands.empty()) << "empty text, no face, mode 0";
}

TEST_F(Layout, OutlinesAndShadowsGoUnderTheirWords) {
  UIL::StretchTextEffect(B(10, 20, 10, 20), "ab cd", "Fixed, 12", 0xFFFFFFFF, UIL::kOutlineText, 0xFF000000, 2,
                         Point(0, 0));
  const std::vector<Piece> p = Pieces();
  // Each word queues its outline and then itself, so the word is drawn on top. The blank has no
  // outline piece, which makes 2 + 1 + 2.
  ASSERT_EQ(p.size(), 5u);
  // Effect piece at x0 + x; plain piece at x0 + 2 + x, its box 2 smaller on
  // every side before the + 1 of its maximum.
  EXPECT_EQ(p[0], (Piece{"ab", 10, 20, 10 + 21, 21, 0xFF000000}));
  EXPECT_EQ(p[1].x0, 12);
  EXPECT_EQ(p[1].y0, 22);
  EXPECT_EQ(p[1].x1 - p[1].x0, 17);
  // The box has no height, so shrinking it by the outline puts its lower edge at 19, above the
  // upper edge at 22.
  EXPECT_EQ(p[1].y1, 20 - 2 + 1);
  EXPECT_EQ(p[2].text, " ");
  // The plain advance would put the blank at 26; twice the outline size of 2 brings it back to 22.
  EXPECT_EQ(p[2].x0, 10 + 16 - 4) << "the blank steps back by the outline";
  EXPECT_EQ(p[3].colour, 0xFF000000u);
  const UIL::TextEntry& outline = S().texts[size_t(S().commands[0].index)];
  EXPECT_EQ(outline.effectMode, UIL::kOutlineText);
  EXPECT_EQ(outline.effectSize, 2);
  EXPECT_EQ(outline.width, 17 + 4);
  S().commands.clear();
  UIL::StretchTextEffect(B(0, 0, 0, 0), "ab", "Fixed, 12", 0xFFFFFFFF, UIL::kShadowText, 0xFF000000, 1, Point(1, 1));
  const UIL::TextEntry& shadow = S().texts[size_t(S().commands[0].index)];
  EXPECT_EQ(shadow.effectMode, UIL::kShadowText);
  EXPECT_EQ(shadow.effectDirection, Point(1, 1));
  EXPECT_EQ(Pieces()[1].x0, 0) << "a shadow to the right leaves the word in place";
  const size_t entries = S().texts.size();
  UIL::StretchTextEffect(B(0, 0, 0, 0), "ab", "Fixed, 12", 0xFFFFFFFF, UIL::kShadowText, 0xFF000000, 1, Point(1, 1));
  EXPECT_EQ(S().texts.size(), entries) << "the same words make no new entries";
}

TEST_F(Layout, DrawersDrawTheirLinesWhenShown) {
  VNX::CDrawText* drawer = VNX::CDrawText::Create();
  EXPECT_EQ(drawer->GetFont(), "Lucida Console,12,bold");
  EXPECT_EQ(drawer->GetX(), 5.0f);
  EXPECT_EQ(drawer->GetY(), 1.0f);
  drawer->Show();
  UIL::Invalidate();
  UIL::BuildFrame();
  // This rebuild uses up the first Show although there was nothing to draw, so the text set below
  // stays hidden until Show is called again.
  EXPECT_TRUE(S().commands.empty()) << "no text yet";
  // The fractions are cut off, not rounded: the first line is expected at 5, 90.
  drawer->SetPosition(5.9f, 90.9f);
  // Setting the text requests a rebuild by itself. The closing newline adds no fourth line, so
  // three lines with a shadow each make the six pieces below.
  drawer->SetText("a\nb\nc\n");
  EXPECT_TRUE(S().invalidate.load());
  UIL::BuildFrame();
  EXPECT_TRUE(S().commands.empty()) << "not shown since the last rebuild";
  drawer->Show();
  drawer->Show();
  UIL::Invalidate();
  UIL::BuildFrame();
  // Each line: its shadow, then the white text, 12 pixels apart (the face's line height).
  const std::vector<Piece> p = Pieces();
  ASSERT_EQ(p.size(), 6u) << "shown twice, drawn once";
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(p[size_t(line) * 2].colour, 0xFF000000u);
    EXPECT_EQ(p[size_t(line) * 2].y0, 90 + 12 * line);
    EXPECT_EQ(p[size_t(line) * 2].x0, 5);
    EXPECT_EQ(p[size_t(line) * 2 + 1].colour, 0xFFFFFFFFu);
  }
  EXPECT_EQ(drawer->GetLineHeight(), 12);
  // The three newlines count as characters of 8 pixels here, so 6 * 8 = 48.
  EXPECT_EQ(drawer->GetTextWidth(), 48) << "six characters measured as one line";
  EXPECT_FALSE(S().commands.empty()) << "kept until the next rebuild";
  // Show enrols a drawer for a single rebuild, so it must be called again before each one that
  // should draw the text.
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_TRUE(S().commands.empty()) << "not enrolled again";
  delete drawer;

  // The buffer grows only when the text no longer fits.
  drawer = VNX::CDrawText::Create();
  drawer->SetText(std::string(10, 'x').c_str());
  // A buffer that has to grow gets the text length plus 100: 10 gives 110. The 50 characters fit
  // in that, and 120 do not, giving 220.
  EXPECT_EQ(drawer->GetCapacity(), 110);
  drawer->SetText(std::string(50, 'x').c_str());
  EXPECT_EQ(drawer->GetCapacity(), 110);
  drawer->SetText(std::string(120, 'x').c_str());
  EXPECT_EQ(drawer->GetCapacity(), 220);
  delete drawer;
}
