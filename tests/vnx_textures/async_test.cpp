// Textures read in the background (and with the synchronous reader), and the
// skybox prefetch with its script functions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "manager_support.h"
#include "zmb/lua/luaBase.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace TexTest;
using VNX::TextureKind;
using VNX::TextureManager;

namespace {

class AsyncReads : public Manager, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Manager::SetUp();
    VNX::SetUseAsyncReader(GetParam());
  }
  // Runs per-frame updates until the entry has a texture (or gives up).
  int FramesUntilMade(int32_t id) {
    for (int frame = 1; frame <= 2000; ++frame) {
      TextureManager::Update();
      if (EntryOf(id).texture) return frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }
};

}  // namespace

TEST_P(AsyncReads, TheErrorTextureShowsUntilTheUpdateThatFindsTheReadComplete) {
  Write("sky/day.tga", Picture(FileType::kTga, 16, 8));
  const int32_t id = TextureManager::GetTextureId("sky/day.tga", TextureKind::Async);
  ASSERT_TRUE(EntryOf(id).async);
  EXPECT_FALSE(EntryOf(id).infoLoaded);  // no synchronous info for background entries
  Gfx::BaseTexture* error = TextureManager::GetD3DTexture(-1);
  EXPECT_EQ(TextureManager::GetD3DTexture(id), error);
  EXPECT_EQ(Table().GetPending(), std::vector<int32_t>{id});
  const int frames = FramesUntilMade(id);
  ASSERT_GE(frames, 1);
  if (!GetParam()) EXPECT_EQ(frames, 1);  // the synchronous read completed inside the request
  Gfx::BaseTexture* own = TextureManager::GetD3DTexture(id);
  EXPECT_NE(own, error);
  EXPECT_EQ(TextureManager::GetTextureSize(id), QTK::Point(16, 8));
  EXPECT_EQ(EntryOf(id).format, uint32_t(Gfx::kFmtA8R8G8B8));  // the picture has alpha
  EXPECT_TRUE(Table().GetPending().empty());
  EXPECT_EQ(EntryOf(id).readBuffer, nullptr);

  // Released, it stays the error texture until the name is registered again.
  TextureManager::ReleaseAllTextures();
  TextureManager::Update();
  EXPECT_EQ(TextureManager::GetD3DTexture(id), TextureManager::GetD3DTexture(-1));
  EXPECT_EQ(TextureManager::GetTextureId("sky/day.tga", TextureKind::Async), id);
  ASSERT_GE(FramesUntilMade(id), 1);
  // The same name without a file is a plain entry; nothing is read.
  const int32_t missing = TextureManager::GetTextureId("sky/none.tga", TextureKind::Async);
  EXPECT_FALSE(EntryOf(missing).async);
  EXPECT_TRUE(Table().GetPending().empty());
}

TEST_P(AsyncReads, ACorruptFileIsReadAgainEveryFrameAndListedOnce) {
  WriteText("sky/bad.tga", "this is no picture");
  const int32_t id = TextureManager::GetTextureId("sky/bad.tga", TextureKind::Async);
  for (int frame = 0; frame < 20; ++frame) {
    TextureManager::Update();
    EXPECT_EQ(Table().GetPending(), std::vector<int32_t>{id});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(EntryOf(id).texture, nullptr);
  EXPECT_EQ(TextureManager::GetD3DTexture(id), TextureManager::GetD3DTexture(-1));
  EXPECT_EQ(CountLines("Can't get image info"), 0u);  // no message
  // Mended in place, it is made at a later frame.
  Write("sky/bad.tga", Picture(FileType::kTga, 4, 4));
  EXPECT_GE(FramesUntilMade(id), 1);
}

TEST_P(AsyncReads, ThePrefetchEndsWhenTheExistingSkyFilesHaveTextures) {
  Write("Sky/dawn.tga", Picture(FileType::kTga, 8, 8));
  ASSERT_TRUE(VNX::IsSkyboxFetched());
  ASSERT_TRUE(VNX::PrefetchSkybox("Sky/dawn"));
  EXPECT_FALSE(VNX::IsSkyboxFetched());
  EXPECT_FALSE(VNX::PrefetchSkybox("Sky/noon"));  // a second request keeps the first name
  EXPECT_EQ(VNX::GetSkyboxPrefetchName(), "Sky/dawn");
  int frames = 0;
  while (!VNX::IsSkyboxFetched() && frames < 2000) {
    TextureManager::Update();
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(VNX::IsSkyboxFetched());
  EXPECT_GE(frames, 2);
  const int32_t id = Table().FindRequested("Sky/dawn.tga");
  ASSERT_NE(id, -1);
  EXPECT_NE(EntryOf(id).texture, nullptr);
  EXPECT_EQ(Table().FindRequested("Sky/dawn.top.tga"), -1);  // no file: not registered

  // None of the three exists: done at the step after the start.
  ASSERT_TRUE(VNX::PrefetchSkybox("Sky/nothing"));
  TextureManager::Update();
  EXPECT_FALSE(VNX::IsSkyboxFetched());
  TextureManager::Update();
  EXPECT_TRUE(VNX::IsSkyboxFetched());
}

INSTANTIATE_TEST_SUITE_P(Readers, AsyncReads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Background") : std::string("Synchronous");
                         });

TEST(SkyboxScript, OneArgumentOrTheArgumentErrorAndNothingDone) {
  lua_State* L = ZMB::LuaInit();
  VNX::RegisterLuaSkyboxPrefetch(L);
  ASSERT_TRUE(VNX::IsSkyboxFetched());
  auto run = [&](const char* code) {
    EXPECT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
    lua_settop(L, 0);
  };
  run("game.PrefetchSkybox()");
  run("game.PrefetchSkybox('a', 'b')");
  run("game.PrefetchSkybox(5)");
  EXPECT_TRUE(VNX::IsSkyboxFetched());
  run("assert(game.IsSkyboxFetched() == true)");
  run("assert(game.PrefetchSkybox('Sky/x') == nil)");
  EXPECT_FALSE(VNX::IsSkyboxFetched());
  EXPECT_EQ(VNX::GetSkyboxPrefetchName(), "Sky/x");
  run("game.PrefetchSkybox('Sky/y')");
  EXPECT_EQ(VNX::GetSkyboxPrefetchName(), "Sky/x");
  run("assert(game.IsSkyboxFetched() == false)");
  ZMB::LuaDone();
  // Without a texture manager the request stays pending; a manager's steps end it.
  VNX::TextureManager::Create(false);
  VNX::TextureManager::Update();
  VNX::TextureManager::Update();
  EXPECT_TRUE(VNX::IsSkyboxFetched());
  VNX::TextureManager::Destroy();
}
