// The scripts' "UIL" library: argument forms and their messages, results,
// colours, layers registered by name, and the script layer's error handling.
#include "platform/video/VideoFile.h"
#include "support/TempFolder.h"
#include "vnx/ui/uiBink.h"
#include "vnx_ui/ui_support.h"
#include "zmb/lua/base/luaBaseLib.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaBox.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/uil/uilLua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

class UilLua : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    ZMB::LuaInit();
    L = ZMB::g_LuaState;
    ZMB::RegisterLuaPoint(L);
    ZMB::RegisterLuaBox(L);
    ZMB::RegisterLuaUIL(L);
    // Get returns a reference to the cache's entry for the name, and the face is put straight into
    // it. Text measured with this font is 8 pixels a character and 12 high, so 'abc' gives 24 x
    // 12. The cache is cleared in Interface::TearDown.
    VNX::FontFaceCache::Get("Fixed, 12") = new FixedFace();
    m_flags = ZMB::g_dcConsole.flags;
    ZMB::g_dcConsole.flags |= 1;
    g_lines.clear();
    QTK::Debug::SetConsoleEchoLog(&Collect);
    QTK::Debug::SetConsoleEchoError(&Collect);
  }
  void TearDown() override {
    QTK::Debug::SetConsoleEchoLog(nullptr);
    QTK::Debug::SetConsoleEchoError(nullptr);
    ZMB::g_dcConsole.flags = m_flags;
    // The renderer's script layers call functions of the Lua state, so they go while it still
    // exists. Interface::TearDown calls Done once more, which therefore has to bear a second call.
    UIL::Done();
    ZMB::LuaDone();
    Interface::TearDown();
  }
  // Runs the chunk; its results as text, joined by blanks.
  std::string Run(const std::string& chunk) {
    // Only the values above the old top are results, as the chunk may be run with something
    // already on the stack, and the top is put back on both ways out.
    const int top = lua_gettop(L);
    EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << chunk;
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_settop(L, top);
      return "error: " + e;
    }
    std::string out;
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      if (!out.empty()) out += " ";
      if (lua_isuserdata(L, i)) {
        // Every userdata is read as a Box. A chunk that yields a point or a video must take it
        // apart itself, as the tests do with p:x() and p:y().
        const Box* b = static_cast<const Box*>(lua_touserdata(L, i));
        out += "{" + std::to_string(b->min.x) + "," + std::to_string(b->min.y) + "," + std::to_string(b->max.x) +
               "," + std::to_string(b->max.y) + "}";
      } else {
        // lua_tostring gives null for nil, booleans and tables, so these show as their type name:
        // true comes out as "boolean", which is why chunks wrap such values in tostring.
        out += lua_tostring(L, i) ? lua_tostring(L, i) : lua_typename(L, lua_type(L, i));
      }
    }
    lua_settop(L, top);
    return out;
  }
  static bool Printed(const std::string& text) {
    for (const std::string& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  lua_State* L = nullptr;
  QTK::u32 m_flags = 0;
};

}  // namespace

TEST_F(UilLua, ChecksResultsAndColours) {
  struct Case {
    const char* chunk;
    const char* result;   // the results as text
    const char* printed;  // a console line that must appear, or ""
  };
  // The rows share one Lua state and run in order. GetColor must give its default of -1 before the
  // next row sets 0x7F00FF00, which is 2130771712, and the 'diagonal' row relies on the print
  // replaced in the row before it. Hue runs from 0 to 255 for the full circle, so 85 is green.
  // RGBtoHSV(200, 100, 50) has value 200, saturation 150 / 200 * 255, kept as 191, and hue 20 /
  // 360 * 255, kept as 14.
  const Case cases[] = {
      {"return UIL.DrawImage('a', box(0,0,1,1), box(0,0,1,1), 1, 2)", "", "4 expected, got 5"},
      {"return UIL.DrawImage('a')", "", "4 expected, got 1"},
      {"return UIL.MeasureText()", "", "1 expected, got 0"},
      {"return UIL.DrawText('a', point(1,2), 5)", "", "arg 3 - 'string' expected"},
      {"return UIL.DrawSolidTriangle(point(1,2))", "", "4 expected, got 1"},
      {"return UIL.GetColor()", "-1", ""},
      {"UIL.SetColor(0x7F00FF00) return UIL.GetColor()", "2130771712", ""},
      {"UIL.SetClipRect(box(0,0,-1,-1)) return UIL.GetClipRect()", "{0,0,10000000,10000000}", ""},
      {"return UIL.HSVtoRGB(0, 255, 255)", "255 0 0", ""},
      {"return UIL.HSVtoRGB(85, 255, 255)", "0 255 0", ""},
      {"return UIL.HSVtoRGB(170, 255, 255)", "0 0 255", ""},
      {"return UIL.HSVtoRGB(255, 255, 255)", "255 0 0", ""},
      {"return UIL.HSVtoRGB(0, 0, 200)", "200 200 200", ""},
      {"return UIL.RGBtoHSV(255, 0, 0)", "0 255 255", ""},
      {"return UIL.RGBtoHSV(0, 255, 0)", "85 255 255", ""},
      {"return UIL.RGBtoHSV(0, 0, 255)", "170 255 255", ""},
      {"return UIL.RGBtoHSV(200, 100, 50)", "14 191 200", ""},
      {"return UIL.RGBtoHSV(0, 0, 0)", "0 0 0", ""},
      {"return UIL.RGBtoHSV(255, 255, 255)", "0 0 255", ""},
      {"return UIL.HSVtoRGB('a', 1, 2)", "0", "arg 1 - 'number' expected"},
      {"return UIL.MeasureImage('missing.png')", "{0,0,1,1}", ""},
      {"return UIL.MeasureText('abc', 'Fixed, 12')", "{0,0,24,12}", ""},
      {"return UIL.GetScreenSize()", "{0,0,1024,768}", ""},
      {"local b = box(1, 2, 3, 4) return b:minx(), b:miny(), b:maxx(), b:maxy()", "1 2 3 4", ""},
      {"return box(point(1, 2), point(3, 4))", "{1,2,3,4}", ""},
      {"return box(1, 2, 3)", "", "4 expected, got 3"},
      {"return UIL.GetSafeArea()", "{51,38,921,691}", ""},
      {"return UIL.GetFont()", "Arial, 16", ""},
      {"printed = nil print = function(s) printed = s end UIL.DrawHRect(box(0,0,1,1), 'Vertical') return printed",
       "nil", ""},
      {"UIL.DrawHRect(box(0,0,1,1), 'diagonal') return printed",
       "bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"", ""},
      {"return UIL.Register(5)", "", ""},
      {"return UIL.GetTextCacheUsage(), UIL.GetImageCacheUsage()", "0 0", ""},
  };
  for (const Case& c : cases) {
    g_lines.clear();
    EXPECT_EQ(Run(c.chunk), c.result) << c.chunk;
    if (*c.printed) {
      EXPECT_TRUE(Printed(c.printed)) << c.chunk;
    }
  }
  EXPECT_TRUE(S().commands.empty()) << "failed checks queue nothing";
  // -16777216 is 0xFF000000 as a signed 32-bit number. The triangle names no colour and takes this
  // one, while the rectangle's own 255 wins over it.
  Run("UIL.SetColor(-16777216) UIL.DrawSolidTriangle(point(1,2), point(3,4), point(5,6))"
      " UIL.DrawSolidRect(box(0,0,5,5), 255) UIL.DrawLine(point(0,0), point(1,1))");
  ASSERT_EQ(S().commands.size(), 3u);
  EXPECT_EQ(S().commands[0].colour, 0xFF000000u) << "the current colour";
  EXPECT_EQ(S().commands[1].colour, 255u);
  EXPECT_EQ(S().layers[0].size(), 1u) << "UIL.Register(5) registered nothing";
}

TEST_F(UilLua, ScriptLayersRunByNameAndSurviveTheirErrors) {
  // Without "RenderUIL" every rebuild prints the error and the other layers run.
  Run("UIL.Register('MyLayer') order = {}"
      " function MyLayer() table.insert(order, 'MyLayer') UIL.DrawSolidRect(box(0,0,1,1)) end");
  // RenderUIL does not exist yet: its layer's call fails, and MyLayer, which comes after it, still
  // adds its one rectangle.
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_TRUE(Printed("attempt to call a nil value"));
  EXPECT_EQ(S().commands.size(), 1u);
  g_lines.clear();
  Run("function RenderUIL() table.insert(order, 'RenderUIL')"
      " UIL.StretchText('ab cd', box(0,0,0,0), 'Fixed, 12')"
      " UIL.DrawSolidRect(box(0,0,1,1)) UIL.DrawSolidRect(box(1,1,2,2)) error('broken') end");
  const int top = lua_gettop(L);
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(Printed("broken"));
  // The first word is from the first build, where only MyLayer existed; the other two are from the
  // second, RenderUIL ahead of MyLayer.
  EXPECT_EQ(Run("return table.concat(order, ' ')"), "MyLayer RenderUIL MyLayer");
  ASSERT_EQ(S().commands.size(), 6u) << "three text pieces and two rectangles before the error, then MyLayer's";
  // What RenderUIL queued before its error is kept: indices 0 to 2 are text, 3 and 4 its
  // rectangles and 5 MyLayer's. The first build's command went with the invalidation.
  EXPECT_EQ(S().commands[3].type, UIL::kCmdSolidRect);
  // Returned values are discarded; an error without text prints its type.
  g_lines.clear();
  Run("function RenderUIL() error({}) end function MyLayer() return 1, 2, 3 end");
  UIL::Invalidate();
  UIL::BuildFrame();
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(Printed("table"));
}

// --- The video object -------------------------------------------------------------------

namespace {

class BinkLua : public UilLua {
 protected:
  void SetUp() override {
    UilLua::SetUp();
    Platform::Video::EncodeSettings s;
    s.frames = 12;
    video = folder.Sub("clip.webm");
    ASSERT_TRUE(Platform::Video::EncodeVideo(video, s, [](int32_t, uint8_t* rgb) {
      std::fill_n(rgb, 64 * 48 * 3, uint8_t(0x80));
    }));
    Platform::Video::EncodeSettings sound;
    sound.audioOnly = true;
    sound.toneHz = 440;
    audio = folder.Sub("tone.webm");
    ASSERT_TRUE(Platform::Video::EncodeVideo(audio, sound, nullptr));
    empty = folder.Sub("empty.ogv");
    std::ofstream(empty, std::ios::binary).close();
    // A video the virtual file system has, but not the operating system's files.
    const std::string bytes = ReadWhole(video);
    WriteFile("Videos/packed.webm", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The path is pasted into a quoted Lua string, so it may not contain a quote or a backslash.
    // The global v keeps the object from being collected until a test clears it.
    Run("v = UIL.OpenBink('" + video + "')");
    // The methods print their argument messages through the scripts' print.
    Run("printed = '' function print(s) printed = printed .. s end");
    g_lines.clear();
  }
  bool PrintedByScript(const std::string& text) {
    // The text only grows, so a match may come from any call since SetUp. Argument messages of the
    // library's own functions go to the console and are found with Printed instead.
    return Run("return printed").find(text) != std::string::npos;
  }
  TempFolder folder{"vostrel-bink"};
  std::string video, audio, empty;
};

}  // namespace

TEST_F(BinkLua, OpeningGivesAVideoObjectOrNil) {
  EXPECT_EQ(Run("return type(v), tostring(getmetatable(v) == debug.getregistry()['ZMB.Bink'])"), "userdata true");
  EXPECT_EQ(Run("return v:GetFrameCount(), v:GetFrame(), v:GetFrameRate()"), "12 1 24 1");
  EXPECT_EQ(Run("local p = v:Measure() return p:x(), p:y(), tostring(p:z())"), "64 48 nil");
  for (const std::string& name : {audio, empty, folder.Sub("missing.webm"), std::string("Videos/packed.webm")})
    EXPECT_EQ(Run("return UIL.OpenBink('" + name + "')"), "nil") << name;
  EXPECT_TRUE(g_lines.empty()) << "no message for files that do not open";
  // The name is checked like every argument of the library.
  EXPECT_EQ(Run("return UIL.OpenBink(5)"), "");
  EXPECT_TRUE(Printed("'string' expected"));
}

TEST_F(BinkLua, MethodsTakeTheirFlagsAndNumbers) {
  EXPECT_EQ(Run("return v:GetVolume(), v:GetLoopPoints()"), "100 0 0");
  EXPECT_EQ(Run("v:SetVolume(150) return v:GetVolume()"), "150");
  EXPECT_EQ(Run("v:SetVolume('loud') return v:GetVolume()"), "150");
  // The object itself is argument 1, so the first value in the brackets is reported as 2. A
  // refused call changes nothing: the volume stays at 150, and SetLoopPoints(5) below keeps both 3
  // and 9.
  EXPECT_TRUE(PrintedByScript("arg 2 - 'number' expected, got 'string'"));
  EXPECT_EQ(Run("v:SetLoopPoints(3, 9) v:SetLoopPoints(5) return v:GetLoopPoints()"), "3 9");
  EXPECT_TRUE(PrintedByScript("arg 3 - 'number' expected, got 'no value'"));
  EXPECT_EQ(Run("v:Draw(5)"), "");
  EXPECT_TRUE(PrintedByScript("arg 2 - 'box' expected"));
  EXPECT_TRUE(g_lines.empty()) << "nothing on the console";
  EXPECT_FALSE(UIL::IsVideoShown());
  EXPECT_EQ(Run("v:Draw(box(0, 0, 64, 48))"), "");
  EXPECT_TRUE(UIL::IsVideoShown());
}

TEST_F(BinkLua, PauseAndLoopingReadOnlyBooleans) {
  lua_getglobal(L, "v");
  // The userdata holds a pointer to the player, not the player itself. The pointer stays valid
  // after the pop because the global v still holds the object.
  VNX::BinkWrapper* player = *static_cast<VNX::BinkWrapper**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  struct Case {
    const char* call;
    bool paused, looping;
  };
  // The same player goes through all rows, so each starts from the state the last one left. Pause
  // pauses unless given exactly false, so no argument and 0 both pause; SetLooping turns looping
  // on only for exactly true, so 1 and no argument turn it off.
  const Case cases[] = {
      {"v:Pause()", true, false},         {"v:Pause(false)", false, false}, {"v:Pause(0)", true, false},
      {"v:Pause(false)", false, false},   {"v:SetLooping(true)", false, true},
      {"v:SetLooping(1)", false, false},  {"v:SetLooping(true) v:SetLooping()", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.call), "") << c.call;
    EXPECT_EQ(player->IsPaused(), c.paused) << c.call;
    EXPECT_EQ(player->IsLooping(), c.looping) << c.call;
  }
  EXPECT_TRUE(g_lines.empty()) << "flags report nothing";
}

TEST_F(BinkLua, AnythingButAVideoRaisesALuaError) {
  const std::string e = Run("local f = v.GetVolume return f(5)");
  EXPECT_NE(e.find("'bink' expected"), std::string::npos) << e;
  EXPECT_NE(Run("return v.Pause({})").find("'bink' expected"), std::string::npos);
  // Collecting the object closes its player; the renderer destroys it later.
  Run("v = nil collectgarbage()");
  const std::vector<VNX::BinkWrapper*> retired = VNX::BinkWrapper::TakeRetired();
  ASSERT_EQ(retired.size(), 1u);
  EXPECT_FALSE(retired[0]->IsOpen());
  // Having taken the list, the test owns the player and must delete it, as the renderer no longer
  // finds it there.
  delete retired[0];
}
