// The scripts' interface library: the global table "UIL" over the 2D
// interface renderer, and the script layer that calls a global Lua function
// by name whenever the interface is rebuilt.
#pragma once
#include <string>

#include "vnx/ui/uiRenderer.h"

struct lua_State;

namespace ZMB {

// A layer that calls the global function of its name in protected mode; an
// error is printed on the console and the rebuild goes on.
class CUilLuaRenderer : public VNX::IUILRenderer {
 public:
  CUilLuaRenderer(lua_State* L, const char* function);
  void Render() override;
  const std::string& GetFunction() const { return m_function; }

 private:
  lua_State* m_L;
  std::string m_function;
};

// Installs the global table "UIL" and registers the layer of "RenderUIL" first
// at layer -1; once, while the engine's Lua libraries are registered.
void RegisterLuaUIL(lua_State* L);

namespace UilColor {
// Hue, saturation and value on 0 to 255 (hue 255 is hue 0) to red, green, blue.
void HSVtoRGB(int hue, int saturation, int value, int& red, int& green, int& blue);
void RGBtoHSV(int red, int green, int blue, int& hue, int& saturation, int& value);
}  // namespace UilColor

}  // namespace ZMB
