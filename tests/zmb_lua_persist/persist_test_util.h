// A fresh engine Lua state with "pluto", a table "game" and the persistence
// glue registered, plus helpers to run script text and move bytes through
// memory blocks.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "support/LuaEval.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"

namespace ZMBTest {

class LuaPersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = ZMB::LuaInit();
    ZMB::OpenLuaPluto(L);
    lua_settop(L, 0);
    Run("game = { g_Classes = {} }");
    ZMB::RegisterLuaPersist();
    lua_settop(L, 0);
  }
  void TearDown() override { ZMB::LuaDone(); }

  // Runs a chunk; fails the test with the error message when it raises.
  void Run(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) {
      ADD_FAILURE() << "script failed: " << lua_tostring(L, -1) << "\n" << code;
      lua_pop(L, 1);
    }
  }
  // The value of a Lua expression as text ("nil" for nil, "error: ..." on error).
  std::string Eval(const std::string& expression) { return LuaEvalToString(L, expression); }
  // The bytes of a memory block.
  static std::string BlockBytes(const QTK::RCPtr<QTK::IBlock>& block) {
    std::string bytes(block->GetSize(), '\0');
    if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
    return bytes;
  }
  static QTK::RCPtr<QTK::IBlock> BlockOf(const std::string& bytes) {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
    block->SetSize(static_cast<QTK::u32>(bytes.size()));
    if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
    return block;
  }
  // Saves the Lua state into a new memory block and answers its bytes.
  std::string Save() {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
    {
      QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
      ZMB::LuaSaveState(stream.Get());
    }
    return BlockBytes(block);
  }
  void Load(const std::string& bytes) {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, BlockOf(bytes));
    ZMB::LuaLoadState(stream.Get());
  }

  lua_State* L = nullptr;
};

// Little-endian int32 fields as bytes.
inline std::string I32(int v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace ZMBTest
