// Input: untranslated text, a 0 byte, the translation the scripts answer, a 0
// byte, then tuple text. Every piece also serves as a table path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zmb/lua/loc/qtkTranslate.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/table/luaTableReader.h"

namespace {

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = ZMB::LuaInit();
    // TranslateText reads the global "answer" at call time, so this one state can give a different
    // translation for each input.
    luaL_dostring(s, "Settings = { { a = 1 }, b = { c = 'x' } }\nfunction TranslateText(t) return answer end");
    lua_settop(s, 0);
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  const std::string text = input.substr(0, a);
  // With no second 0 byte, b is npos and the count wraps to a huge value, which substr clamps to
  // the end. "hi\0yo" gives text "hi", answer "yo" and, for want of a third piece, tuple "hi".
  const std::string answer = a == std::string::npos ? text : input.substr(a + 1, b - a - 1);
  const std::string tuple = b == std::string::npos ? text : input.substr(b + 1);
  lua_pushlstring(L, answer.data(), answer.size());
  lua_setglobal(L, "answer");
  QTK::TranslateFormat(text.c_str(), 1, "[[x][y][z]]", -7, "raw");
  QTK::TranslateFormat(text.c_str());
  QTK::Translatef(text.c_str(), {"a", "b"});
  QTK::TranslateTuple(tuple.c_str());
  {
    // The text goes in as an argument, so its percent signs are not taken as format directives.
    QTK::RCPtr<ZMB::CValueEnum> values = ZMB::CreateValueEnum("%s", text.c_str());
    for (int i = 0; values && values->HasEntry() && i < 8; ++i) {
      values->GetKey();
      ZMB::LuaTopToString();
      values->Next();
    }
    QTK::RCPtr<ZMB::CTableEnum> tables = ZMB::CreateTableEnum("%s", text.c_str());
  }
  // The state outlives this call, so a leftover stack slot would pile up over later inputs.
  if (lua_gettop(L) != 0) __builtin_trap();
  return 0;
}
