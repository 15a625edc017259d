// Font faces over FreeType and fontconfig: descriptions, measuring and
// rasterising against bare FreeType, kerning, clipping, and the program's
// own fonts registered from "Fonts/".
#include "platform/fonts/FontFace.h"
#include "platform/fonts/FontReference.h"
#include "qtk/sys/log/crDebug.h"
#include "ui_support.h"
#include "vnx/ui/uiWinFontFace.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bool Exists(const char* path) { return std::ifstream(path).good(); }

// The end iterator is default constructed, so a file that cannot be opened yields an empty vector
// instead of an error. Binary mode keeps font bytes from being altered on reading.
std::vector<uint8_t> ReadDisk(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length test must come first: without it, a tail longer than the string would wrap the
// unsigned subtraction.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives null both when no face can be made and when the face is of another class, so callers
// assert on the result where either could happen.
VNX::CWinFontFace* Face(const char* description) {
  return dynamic_cast<VNX::CWinFontFace*>(VNX::GetFontFace(description));
}

// The debug hooks take a plain function pointer, which can carry no state, so the lines are
// gathered in a global that a test clears before it listens.
std::vector<std::string> g_log;
void Collect(const char* text) { g_log.emplace_back(text); }

class Fonts : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    // A skip raised in SetUp keeps the test body from running, so the tests may rely on both files
    // being there.
    if (!Exists(kDejaVu) || !Exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
};

}  // namespace

TEST_F(Fonts, DescriptionsGiveNameSizeWeightAndAntialiasing) {
  struct Case {
    const char* description;
    const char* name;
    int size, weight;
    bool italic, underline, antialiased;
  };
  // With neither "aa" nor "noaa" given, size decides: 16 is drawn monochrome, 21 antialiased. The
  // words override that in both directions, as 30 with "noaa" and 10 with "aa" show.
  const Case cases[] = {
      {"Arial, 16", "Arial", 16, 400, false, false, false},
      {"Arial, 21", "Arial", 21, 400, false, false, true},
      {"Arial,30,noaa", "Arial", 30, 400, false, false, false},
      {"Arial,10,aa", "Arial", 10, 400, false, false, true},
      {"Arial,10,bold", "Arial", 10, 700, false, false, false},
      {"Tahoma,12,italic underline", "Tahoma", 12, 400, true, true, false},
  };
  for (const Case& c : cases) {
    VNX::CWinFontFace* face = Face(c.description);
    ASSERT_TRUE(face) << c.description;
    EXPECT_EQ(face->GetFaceName(), c.name) << c.description;
    EXPECT_EQ(face->GetSize(), c.size) << c.description;
    EXPECT_EQ(face->GetWeight(), c.weight) << c.description;
    EXPECT_EQ(face->IsItalic(), c.italic) << c.description;
    EXPECT_EQ(face->IsUnderline(), c.underline) << c.description;
    EXPECT_EQ(face->IsAntialiased(), c.antialiased) << c.description;
    EXPECT_EQ(VNX::GetFontFace(c.description), face) << "cached";
  }
  // Counted after the loop, so that only the two failing lookups below could change it. "Arial"
  // fails because it gives no size.
  const size_t cached = VNX::Detail::CachedFaceCount();
  EXPECT_EQ(VNX::GetFontFace("Arial"), nullptr);
  EXPECT_EQ(VNX::GetFontFace("Arial"), nullptr);
  EXPECT_EQ(VNX::Detail::CachedFaceCount(), cached) << "a failed description is not cached";
  // The Windows faces stand for generic families: "Lucida Console" is the
  // machine's bold monospace (DejaVu Sans Mono Bold where fonts-dejavu-core is
  // the only monospace font).
  VNX::CWinFontFace* console = Face("Lucida Console,12,bold");
  EXPECT_TRUE(EndsWith(console->GetSource(), "Mono-Bold.ttf")) << console->GetSource();
  // Equal advances for a narrow and a wide letter show that the face really is monospaced,
  // whatever its file is called.
  EXPECT_EQ(console->GetLayerFace()->Advance('i'), console->GetLayerFace()->Advance('W'));
  EXPECT_TRUE(EndsWith(Face("Arial, 16")->GetSource(), "DejaVuSans.ttf")) << Face("Arial, 16")->GetSource();
}

TEST_F(Fonts, GreyLevelsAndCodePoints) {
  struct Level {
    uint8_t freetype;
    uint32_t pixel;
  };
  // The samples fit (level + 2) / 4 * 4 - 1 with a floor of 0: level 5 gives 3, level 6 gives 7
  // and 128 gives 127. The result is repeated in all four bytes of the pixel.
  for (const Level& l : {Level{0, 0}, Level{1, 0}, Level{2, 0x03030303}, Level{5, 0x03030303},
                         Level{6, 0x07070707}, Level{128, 0x7F7F7F7F}, Level{255, 0xFFFFFFFF}})
    EXPECT_EQ(VNX::GreyToPixel(l.freetype), l.pixel) << int(l.freetype);
  // One character each of one, two, three and four UTF-8 bytes.
  EXPECT_EQ(VNX::CodePoints("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            (std::vector<QTK::u32>{'a', 0xE9, 0x20AC, 0x1F600}));
  // The last sequence announces three bytes but has two. It is dropped, and the characters before
  // it are kept.
  EXPECT_EQ(VNX::CodePoints("ab\xE2\x82"), (std::vector<QTK::u32>{'a', 'b'})) << "cut short";
}

TEST_F(Fonts, DejaVuSansMeasuresAndRastersAsFreeTypePlacesItsGlyphs) {
  VNX::CWinFontFace* face = Face("DejaVu Sans, 16");
  ASSERT_TRUE(face);
  ASSERT_TRUE(EndsWith(face->GetSource(), "DejaVuSans.ttf")) << face->GetSource();
  // The reference opens the very file the face resolved to, at the same size, so a difference can
  // only come from how glyphs are measured, placed or converted.
  auto reference = Platform::Fonts::ReferenceFace::Open(face->GetSource(), 16);
  ASSERT_TRUE(reference);
  const char* text = "Hello, AV World!";
  const std::vector<QTK::u32> chars = VNX::CodePoints(text);
  int width = 0, height = 0;
  reference->Measure(chars, width, height);
  Box box;
  face->Measure(box, text, nullptr);
  EXPECT_EQ(box.max, Point(width, height));
  face->Measure(box, "", nullptr);
  EXPECT_EQ(box.max, Point(0, height)) << "the empty text: no width, a blank's height";

  // The buffer is a little larger than the measured text, so ink that strays past the measured box
  // is compared too.
  const int columns = width + 4, rows = height + 1;
  for (const char* description : {"DejaVu Sans, 16", "DejaVu Sans, 16, aa"}) {
    VNX::CWinFontFace* f = Face(description);
    const bool mono = !f->IsAntialiased();
    std::vector<uint32_t> pixels(size_t(columns) * rows, 0);
    // The pitch is in bytes, four to a pixel, while the last argument counts rows.
    f->Rasterize(text, pixels.data(), columns * 4, rows);
    std::vector<uint8_t> expected;
    reference->Render(chars, mono, columns, rows, expected);
    int differences = 0, inked = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      // A monochrome reference only says inked or not, so any non-zero value means full white. An
      // antialiased one goes through the same grey conversion as the face.
      const uint32_t want = mono ? (expected[i] ? 0xFFFFFFFFu : 0u) : VNX::GreyToPixel(expected[i]);
      if (pixels[i] != want) ++differences;
      if (pixels[i]) ++inked;
    }
    EXPECT_EQ(differences, 0) << description;
    // Two blank buffers would also agree, so a minimum of ink is required.
    EXPECT_GT(inked, 100) << description;
  }
  // The pair moves the second glyph by the kerning table's amount.
  EXPECT_EQ(face->GetLayerFace()->Kerning('A', 'V'), reference->Kerning('A', 'V'));
}

TEST_F(Fonts, GlyphsOutsideTheBufferAreClipped) {
  VNX::CWinFontFace* face = Face("DejaVu Sans, 24");
  ASSERT_TRUE(face);
  // "j" reaches left of its pen and below the baseline; the buffer is 10 by 20
  // inside a larger guard that must stay untouched.
  const int columns = 10, rows = 20, guard = 64;
  // The layout is 64 guard pixels, 200 pixels of buffer and 64 more guard pixels. Rasterize gets a
  // pointer just past the first guard, and the loop below checks both guards from their outer ends
  // inwards.
  std::vector<uint32_t> memory(size_t(guard) * 2 + size_t(columns) * rows, 0);
  face->Rasterize("jjjj", memory.data() + guard, columns * 4, rows);
  for (int i = 0; i < guard; ++i) {
    EXPECT_EQ(memory[size_t(i)], 0u);
    EXPECT_EQ(memory[memory.size() - 1 - size_t(i)], 0u);
  }
}

TEST_F(Fonts, TheProgramsOwnFontsComeFirstAndBadFilesAreSkipped) {
  // The file name deliberately differs from the family name, so the lookup below can only succeed
  // through the name stored inside the font.
  WriteFile("Fonts/Mine.ttf", ReadDisk(kDejaVuMono));
  WriteFile("Common/Fonts/broken.TTF", std::vector<uint8_t>(200, 7));
  WriteFile("Common/Fonts/notes.txt", std::vector<uint8_t>(10, 'x'));
  // The flags are global, so the old value is put back once registration is done.
  const QTK::u32 flags = QTK::g_dcDebug.flags;
  QTK::g_dcDebug.flags |= 1;
  g_log.clear();
  // Both channels feed one collector, so the message is found whichever of them carries it. Both
  // hooks are reset afterwards so later output does not land in the list.
  QTK::Debug::SetConsoleEchoLog(&Collect);
  QTK::Debug::SetConsoleEchoError(&Collect);
  VNX::RegisterFontFiles();
  QTK::Debug::SetConsoleEchoLog(nullptr);
  QTK::Debug::SetConsoleEchoError(nullptr);
  QTK::g_dcDebug.flags = flags;
  bool logged = false;
  for (const std::string& line : g_log) logged |= line.find("Failed to load font from file") != std::string::npos;
  EXPECT_TRUE(logged);
  VNX::CWinFontFace* mine = Face("dejavu sans mono, 12");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->GetSource(), "memory:Fonts/Mine.ttf");
  // The style must match too: bold comes from fontconfig.
  EXPECT_TRUE(EndsWith(Face("DejaVu Sans Mono, 12, bold")->GetSource(), "DejaVuSansMono-Bold.ttf"));
  // Clear drops the registered fonts along with the cached faces, so the same family now resolves
  // to the installed file.
  VNX::FontFaceCache::Clear();
  EXPECT_TRUE(EndsWith(Face("DejaVu Sans Mono, 12")->GetSource(), "DejaVuSansMono.ttf")) << "removed by Clear";
}
