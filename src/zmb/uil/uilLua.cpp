/*
 * Turns calls from Lua scripts into calls of the 2D interface renderer, and calls back into Lua
 * when the renderer draws a layer. A typical library function picks a form by its argument count,
 * lets LuaCheckArgs fill local variables, reports a failed check through Ok and then forwards the
 * values or pushes a result. Colour and font left out of a drawing call come from the renderer's
 * current settings, so an earlier SetColor or SetFont changes what later calls draw. In the other
 * direction, a registered CUilLuaRenderer looks up its Lua function by name and runs it under the
 * Lua lock.
 */
#include "zmb/uil/uilLua.h"

#include <cmath>
#include <cstring>
#include <string>

#include "qtk/sys/crUtil.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/ui/uiTextLayout.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaBox.h"
#include "zmb/uil/uilBink.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace ZMB {

namespace UIL = VNX::UIL;
using QTK::Box;
using QTK::Point;
using QTK::u32;

// --- The script layer ------------------------------------------------------------------

CUilLuaRenderer::CUilLuaRenderer(lua_State* L, const char* function) : m_L(L), m_function(function ? function : "") {}

void CUilLuaRenderer::Render() {
  // Taken before g_LuaState is read and held until the script function returns, so the state
  // chosen below is read and used under one lock.
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  // Layers are registered from the engine's state, which may have been closed
  // and made again since: the layer runs in the one that exists.
  lua_State* L = g_LuaState ? g_LuaState : m_L;
  if (!L) return;
  // The name is looked up at each call, so a script may define or replace the function after the
  // layer was registered. If the global does not exist, nil is pushed and the protected call below
  // fails with an error that is printed.
  lua_getfield(L, LUA_GLOBALSINDEX, m_function.c_str());
  if (lua_pcall(L, 0, 0, 0) != 0) {
    // An error value without a text form shows its type.
    const char* text = lua_tostring(L, -1);
    ConsolePrint(text ? text : lua_typename(L, lua_type(L, -1)));
    // Popped after printing, because the text belongs to the error value on the stack and may be
    // collected once that is gone. It also leaves the stack as it was before the lookup.
    lua_pop(L, 1);
  }
}

// --- Colours -------------------------------------------------------------------------------

namespace UilColor {

namespace {
// Builds a float from its exact bit pattern. Copying the bytes is the defined way to do this;
// reading the integer through a float pointer would break the aliasing rules.
float FromBits(u32 bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// Single precision, each operation rounded as it stands.
const float k = FromBits(0x3B808081);   // 1 / 255
const float m = FromBits(0x3C888889);   // 1 / 60
const float c = FromBits(0x3F355555);   // 255 / 360
int T(float x) { return static_cast<int>(x * 255.0f); }
}  // namespace

// Splits the colour circle into six sectors; P is the hue counted in sectors, i the sector and f
// the position inside it. Example: hue 64, saturation 128, value 200 gives P = 1.506, so sector 1
// with f = 0.506. There p comes to 99.6 and q to 149.2 on the 255 scale, and the result is red
// 149, green 200, blue 99.
void HSVtoRGB(int hue, int saturation, int value, int& red, int& green, int& blue) {
  // Hue 255 is the full circle and would give P = 6, which has no case below and would come out
  // black.
  if (hue == 255) hue = 0;
  const float P = (float(hue * 360) * k) * m;
  const float S = float(saturation) * k;
  const float V = float(value) * k;
  // Rounding down, not toward zero, keeps a slightly negative hue out of sector 0: -0.5 becomes -1
  // and falls to the default case.
  const double i = std::floor(double(P));
  const float f = P - float(i);
  // Within a sector one channel holds the full value, one the lowest level p, and the third moves
  // between them: q falls as f grows, t rises. With saturation 0 all three equal V, which gives
  // grey.
  const float p = (1.0f - S) * V;
  const float q = (1.0f - f * S) * V;
  const float t = (1.0f - (1.0f - f) * S) * V;
  // Stays in force for a hue outside the six sectors, such as 256 or a negative one: the result is
  // black.
  red = green = blue = 0;
  switch (static_cast<int>(i)) {
    case 0: red = value, green = T(t), blue = T(p); break;
    case 1: red = T(q), green = value, blue = T(p); break;
    case 2: red = T(p), green = value, blue = T(t); break;
    case 3: red = T(p), green = T(q), blue = value; break;
    case 4: red = T(t), green = T(p), blue = value; break;
    case 5: red = value, green = T(p), blue = T(q); break;
    default: break;
  }
}

// Finds the hue in degrees from the largest channel and the difference of the other two, then
// scales it to 255. Example: red 200, green 149, blue 99 gives 50 * 60 / 101 = 29.7 degrees, hence
// hue 21, and a saturation of 101 / 200 * 255, cut to 128. Since fractions are cut off, converting
// there and back may not return the same numbers.
void RGBtoHSV(int red, int green, int blue, int& hue, int& saturation, int& value) {
  const float R = float(red) * k, G = float(green) * k, B = float(blue) * k;
  const float max = std::max(R, std::max(G, B)), min = std::min(R, std::min(G, B));
  float H = 0;
  // Grey has no hue and would divide by zero here, so its hue stays 0.
  if (max != min) {
    if (R == max) {
      H = ((G - B) * 60.0f) / (max - min);
      // With more blue than green the angle is negative and is moved up by a full turn. Red 200,
      // green 99, blue 149 gives -29.7, then 330.3 degrees, which becomes hue 233.
      if (G < B) H += 360.0f;
    } else if (G == max) {
      H = ((B - R) * 60.0f) / (max - min) + 120.0f;
    } else {
      H = ((R - G) * 60.0f) / (max - min) + 240.0f;
    }
  }
  hue = static_cast<int>(H * c);
  // Black has a largest channel of 0, which must not be used as the divisor.
  saturation = max == 0 ? 0 : static_cast<int>(((max - min) / max) * 255.0f);
  value = static_cast<int>(max * 255.0f);
}

}  // namespace UilColor

// --- The library ---------------------------------------------------------------------------

namespace {

using A = LuaArg::number;
using S = LuaArg::string;
using P = LuaArg::point;
using Bx = LuaArg::box;
using Bo = LuaArg::boolean;

// Reports a failed check; true when the arguments are fine.
bool Ok(const LuaCheckResult& r) {
  // An empty message means success. On a failure the error is reported here, so callers just
  // return without touching pointers the check may have left null.
  if (r.message.empty()) return true;
  LuaReportError(r.state, r.message);
  return false;
}

// Colours travel through Lua checks as signed int; the cast keeps the bits, so -1 becomes
// 0xFFFFFFFF.
u32 Colour(int v) { return static_cast<u32>(v); }
int PushBox(lua_State* L, const Box& b) {
  *LuaNewBox(L) = b;
  return 1;
}

int DrawLine(lua_State* L) {
  Point *a = nullptr, *b = nullptr;
  int colour = int(UIL::GetColor());
  // Exactly two arguments select the form without a colour, which leaves the current colour in
  // place. Any other count goes to the full form, whose check then decides about missing
  // arguments.
  if (lua_gettop(L) == 2 ? !Ok(LuaCheckArgs<P, P>(L, &a, &b)) : !Ok(LuaCheckArgs<P, P, A>(L, &a, &b, &colour)))
    return 0;
  UIL::DrawLine(*a, *b, Colour(colour));
  return 0;
}

int DrawSolidTriangle(lua_State* L) {
  Point *a = nullptr, *b = nullptr, *c = nullptr;
  int colour = int(UIL::GetColor());
  if (lua_gettop(L) == 3 ? !Ok(LuaCheckArgs<P, P, P>(L, &a, &b, &c))
                         : !Ok(LuaCheckArgs<P, P, P, A>(L, &a, &b, &c, &colour)))
    return 0;
  UIL::DrawSolidTriangle(*a, *b, *c, Colour(colour));
  return 0;
}

int DrawSolidRect(lua_State* L) {
  Box* b = nullptr;
  int colour = int(UIL::GetColor());
  if (lua_gettop(L) == 1 ? !Ok(LuaCheckArgs<Bx>(L, &b)) : !Ok(LuaCheckArgs<Bx, A>(L, &b, &colour))) return 0;
  UIL::DrawSolidRect(*b, Colour(colour));
  return 0;
}

int DrawImage(lua_State* L) {
  const char* name = nullptr;
  Box *b = nullptr, *source = nullptr;
  int colour = int(UIL::GetColor());
  const int n = lua_gettop(L);
  // The forms are (name, box), (name, box, source) and (name, box, source, colour). In the first,
  // source stays null and an empty Box is passed on instead.
  const bool ok = n == 2   ? Ok(LuaCheckArgs<S, Bx>(L, &name, &b))
                  : n == 3 ? Ok(LuaCheckArgs<S, Bx, Bx>(L, &name, &b, &source))
                           : Ok(LuaCheckArgs<S, Bx, Bx, A>(L, &name, &b, &source, &colour));
  if (!ok) return 0;
  UIL::DrawImage(name, *b, source ? *source : Box(), Colour(colour));
  return 0;
}

int DrawFrame(lua_State* L) {
  const char* name = nullptr;
  Box *b = nullptr, *centre = nullptr;
  bool stretch = false, noCentre = false;
  if (!Ok(LuaCheckArgs<S, Bx, Bx, Bo, Bo>(L, &name, &b, &centre, &stretch, &noCentre))) return 0;
  // The script gives the target box before the centre box, while the renderer takes the centre
  // first. Both are of type Box, so the compiler would not notice a swap.
  UIL::DrawFrame(name, *centre, *b, stretch, noCentre);
  return 0;
}

// The forms (text, where), (text, where, font) and (text, where, font, colour).
template <class Where, class Draw>
int TextCall(lua_State* L, Draw draw) {
  const char* text = nullptr;
  typename Where::Out where = nullptr;
  // This copy must outlive the draw call: font points into it unless the script names a font of
  // its own.
  const std::string current = UIL::GetFont();
  const char* font = current.c_str();
  int colour = int(UIL::GetColor());
  const int n = lua_gettop(L);
  const bool ok = n == 2   ? Ok(LuaCheckArgs<S, Where>(L, &text, &where))
                  : n == 3 ? Ok(LuaCheckArgs<S, Where, S>(L, &text, &where, &font))
                           : Ok(LuaCheckArgs<S, Where, S, A>(L, &text, &where, &font, &colour));
  if (ok) draw(text, *where, font, Colour(colour));
  return 0;
}

int DrawText(lua_State* L) {
  // The shared helper passes the text first, while UIL::DrawText wants the position first.
  return TextCall<P>(L, [](const char* text, const Point& p, const char* font, u32 colour) {
    UIL::DrawText(p, text, font, colour);
  });
}

int StretchText(lua_State* L) {
  return TextCall<Bx>(L, [](const char* text, const Box& b, const char* font, u32 colour) {
    UIL::StretchText(text, b, font, colour);
  });
}

int StretchTextOutline(lua_State* L) {
  const char* text = nullptr;
  Box* b = nullptr;
  const std::string current = UIL::GetFont();
  const char* font = current.c_str();
  int colour = int(UIL::GetColor()), effect = 0, size = 0;
  const int n = lua_gettop(L);
  // The optional arguments sit in the middle: five arguments add the font after the box, and the
  // longest form adds the text colour after the font. The effect colour and the size therefore
  // come last in each form. In the shorter forms the text keeps the current colour.
  const bool ok = n == 4   ? Ok(LuaCheckArgs<S, Bx, A, A>(L, &text, &b, &effect, &size))
                  : n == 5 ? Ok(LuaCheckArgs<S, Bx, S, A, A>(L, &text, &b, &font, &effect, &size))
                           : Ok(LuaCheckArgs<S, Bx, S, A, A, A>(L, &text, &b, &font, &colour, &effect, &size));
  if (ok) UIL::StretchTextEffect(*b, text, font, Colour(colour), UIL::kOutlineText, Colour(effect), size, Point(0, 0));
  return 0;
}

int StretchTextShadow(lua_State* L) {
  const char* text = nullptr;
  Box* b = nullptr;
  Point* direction = nullptr;
  const std::string current = UIL::GetFont();
  const char* font = current.c_str();
  int colour = int(UIL::GetColor()), effect = 0, size = 0;
  const int n = lua_gettop(L);
  // Same order as for the outline, with the direction of the shadow as a required last argument.
  // The shortest form thus has five arguments instead of four.
  const bool ok =
      n == 5   ? Ok(LuaCheckArgs<S, Bx, A, A, P>(L, &text, &b, &effect, &size, &direction))
      : n == 6 ? Ok(LuaCheckArgs<S, Bx, S, A, A, P>(L, &text, &b, &font, &effect, &size, &direction))
               : Ok(LuaCheckArgs<S, Bx, S, A, A, A, P>(L, &text, &b, &font, &colour, &effect, &size, &direction));
  if (ok) UIL::StretchTextEffect(*b, text, font, Colour(colour), UIL::kShadowText, Colour(effect), size, *direction);
  return 0;
}

int MeasureText(lua_State* L) {
  const char* text = nullptr;
  const char* font = nullptr;
  // Without a second argument font stays null and is handed on like that, unlike in the drawing
  // functions, which fill in the current font's name.
  if (lua_gettop(L) == 2 ? !Ok(LuaCheckArgs<S, S>(L, &text, &font)) : !Ok(LuaCheckArgs<S>(L, &text))) return 0;
  return PushBox(L, UIL::MeasureText(font, text));
}

int MeasureImage(lua_State* L) {
  const char* name = nullptr;
  if (!Ok(LuaCheckArgs<S>(L, &name))) return 0;
  Box b = UIL::MeasureImage(name);
  // The z values count only when the box has a z range; otherwise just x and y decide whether it
  // is inverted.
  const bool inverted = b.min.x > b.max.x || b.min.y > b.max.y || (b.HasZRange() && b.min.z > b.max.z);
  // A missing image, or one without size, measures one by one.
  if (inverted || b.min == b.max) b = Box(Point(0, 0), Point(1, 1));
  return PushBox(L, b);
}

int GetCenterRectangle(lua_State* L) {
  const char* name = nullptr;
  if (!Ok(LuaCheckArgs<S>(L, &name))) return 0;
  return PushBox(L, UIL::GetCenterRectangle(name));
}

int DrawMinimap(lua_State* L) {
  Box* b = nullptr;
  if (!Ok(LuaCheckArgs<Bx>(L, &b))) return 0;
  UIL::DrawMinimap(*b);
  return 0;
}

int DrawHRect(lua_State* L) {
  Box* b = nullptr;
  const char* orientation = nullptr;
  if (!Ok(LuaCheckArgs<Bx, S>(L, &b, &orientation))) return 0;
  // Compared in lower case, so "Vertical" is accepted like "vertical".
  const std::string word = QTK::ToLower(orientation);
  if (word != "vertical" && word != "horizontal")
    LuaRunString("print('bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"')", nullptr,
                 L);
  return 0;
}

int DrawSVRect(lua_State* L) {
  Box* b = nullptr;
  int a = 0, c = 0;
  if (lua_gettop(L) == 2) Ok(LuaCheckArgs<Bx, A>(L, &b, &a));
  else Ok(LuaCheckArgs<Bx, A, A>(L, &b, &a, &c));
  return 0;
}

int SetColor(lua_State* L) {
  int colour = 0;
  // After a failed check the current colour stays as it was.
  if (Ok(LuaCheckArgs<A>(L, &colour))) UIL::SetColor(Colour(colour));
  return 0;
}

int GetColor(lua_State* L) {
  // Pushed as a signed number, so 0xFF000000 reads as -16777216 in a script. Colour restores the
  // same bits when the number is passed back.
  lua_pushinteger(L, static_cast<int>(UIL::GetColor()));
  return 1;
}

int SetFont(lua_State* L) {
  const char* font = nullptr;
  if (Ok(LuaCheckArgs<S>(L, &font))) UIL::SetFont(font);
  return 0;
}

int GetFont(lua_State* L) {
  // Lua makes its own copy of the string, so the name need not live beyond this call.
  lua_pushstring(L, UIL::GetFont().c_str());
  return 1;
}

int SetClipRect(lua_State* L) {
  Box* b = nullptr;
  if (Ok(LuaCheckArgs<Bx>(L, &b))) UIL::SetClipRect(*b);
  return 0;
}

int GetClipRect(lua_State* L) { return PushBox(L, UIL::GetClipRect()); }
int GetScreenSize(lua_State* L) { return PushBox(L, UIL::GetScreenSize()); }
int GetSafeArea(lua_State* L) { return PushBox(L, UIL::GetSafeArea()); }

int Invalidate(lua_State*) {
  UIL::Invalidate();
  return 0;
}

int Register(lua_State* L) {
  const char* name = nullptr;
  // Without a valid name nothing is registered, and the failure is not passed to Ok for reporting.
  if (!LuaCheckString(L, 1, name).empty()) return 0;
  // A missing layer means -1, while a second argument that fails the number check means 0. A valid
  // number below -1 is raised to -1, so -5 registers at -1.
  int layer = -1;
  if (lua_gettop(L) > 1 && !LuaCheckNumber(L, 2, layer).empty()) layer = 0;
  // Slot n + 1 holds layer n: nothing lies below -1.
  if (layer < -1) layer = -1;
  // The main state: a layer registered from a coroutine does not depend on it.
  UIL::Register(layer, new CUilLuaRenderer(g_LuaState ? g_LuaState : L, name));
  return 0;
}

// Three numbers in, three out; the single number 0 on a failed check.
template <void (*Convert)(int, int, int, int&, int&, int&)>
int ColourTriple(lua_State* L) {
  int a = 0, b = 0, c = 0;
  if (!Ok(LuaCheckArgs<A, A, A>(L, &a, &b, &c))) {
    lua_pushinteger(L, 0);
    return 1;
  }
  int x = 0, y = 0, z = 0;
  Convert(a, b, c, x, y, z);
  lua_pushinteger(L, x);
  lua_pushinteger(L, y);
  lua_pushinteger(L, z);
  return 3;
}

int GetTextCacheUsage(lua_State* L) {
  lua_pushinteger(L, UIL::GetTextCacheUsage());
  return 1;
}

int GetImageCacheUsage(lua_State* L) {
  lua_pushinteger(L, UIL::GetImageCacheUsage());
  return 1;
}

// The slot display of one size of the texture streamer, inside the box.
int DbgDrawSlots(lua_State* L) {
  Box* b = nullptr;
  int size = 0;
  // A negative size is refused before the cast, which would turn -1 into 4294967295.
  if (Ok(LuaCheckArgs<Bx, A>(L, &b, &size)) && size >= 0)
    VNX::TextureManager::DrawDTMDebugInfo(*b, QTK::u32(size));
  return 0;
}

// The other texture-streaming debug functions only check their arguments.
int DbgNumber(lua_State* L) {
  int n = 0;
  Ok(LuaCheckArgs<A>(L, &n));
  return 0;
}
int DbgDraw(lua_State* L) {
  int n = 0;
  Box* b = nullptr;
  Ok(LuaCheckArgs<A, Bx>(L, &n, &b));
  return 0;
}
int DbgLoad(lua_State* L) {
  int n = 0;
  const char* s = nullptr;
  Ok(LuaCheckArgs<A, S>(L, &n, &s));
  return 0;
}
int DbgNothing(lua_State*) { return 0; }

int OpenBink(lua_State* L) {
  const char* name = nullptr;
  // Checked here so that a wrong argument is reported like in the other functions. The name stays
  // on the stack, where LuaOpenBink reads it again, and its result count is returned unchanged.
  if (!Ok(LuaCheckArgs<S>(L, &name))) return 0;
  return LuaOpenBink(L);
}

// The strings are the names scripts use, so changing one breaks the scripts that call it. The pair
// of null pointers must stay last, because luaL_register stops there.
const luaL_Reg kFunctions[] = {
    {"DrawLine", &DrawLine},
    {"DrawSolidTriangle", &DrawSolidTriangle},
    {"DrawSolidRect", &DrawSolidRect},
    {"DrawImage", &DrawImage},
    {"DrawFrame", &DrawFrame},
    {"DrawText", &DrawText},
    {"StretchText", &StretchText},
    {"StretchTextOutline", &StretchTextOutline},
    {"StretchTextShadow", &StretchTextShadow},
    {"MeasureText", &MeasureText},
    {"MeasureImage", &MeasureImage},
    {"GetCenterRectangle", &GetCenterRectangle},
    {"OpenBink", &OpenBink},
    {"DrawMinimap", &DrawMinimap},
    {"DrawHRect", &DrawHRect},
    {"DrawSVRect", &DrawSVRect},
    {"SetColor", &SetColor},
    {"GetColor", &GetColor},
    {"SetFont", &SetFont},
    {"GetFont", &GetFont},
    {"SetClipRect", &SetClipRect},
    {"GetClipRect", &GetClipRect},
    {"GetScreenSize", &GetScreenSize},
    {"GetSafeArea", &GetSafeArea},
    {"Invalidate", &Invalidate},
    {"Register", &Register},
    {"HSVtoRGB", &ColourTriple<&UilColor::HSVtoRGB>},
    {"RGBtoHSV", &ColourTriple<&UilColor::RGBtoHSV>},
    {"GetTextCacheUsage", &GetTextCacheUsage},
    {"GetImageCacheUsage", &GetImageCacheUsage},
    {"l_dbgDrawSlots", &DbgDrawSlots},
    {"l_dbgSetDebugTextures", &DbgNumber},
    {"l_dbgDraw", &DbgDraw},
    {"l_dbgLoad", &DbgLoad},
    {"l_dbgSlotDesc", &DbgNumber},
    {"l_dbgSlotCount", &DbgNothing},
    {"l_dbgListUsedSlots", &DbgNothing},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaUIL(lua_State* L) {
  luaL_register(L, "UIL", kFunctions);
  // luaL_register leaves the table on the stack; it stays reachable as a global after the pop.
  lua_pop(L, 1);
  // The Lua function "RenderUIL" need not exist yet, as its name is first looked up when the layer
  // is rendered.
  UIL::Register(-1, new CUilLuaRenderer(L, "RenderUIL"));
  RegisterLuaBink(L);
}

}  // namespace ZMB
