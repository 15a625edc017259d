// What culling does besides submitting: the streamed-texture requests of the
// objects it sees, the debug views of the colour pass (block-pass surfaces,
// collision volumes, world spheres, oriented boxes), and the scripts' triangle
// and vertex counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/image/ImageDds.h"
#include "platform/image/ImagePixels.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/device/texmgr/reTexture_ll.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/material/reMaterial.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "vnx/object/vnxObjectUtil.h"
#include "support/NullRenderOp.h"
#include "vnx_cull/CullFixture.h"
#include "vnx/engine/vnxEngine.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"

using namespace CullTest;

namespace {

std::vector<std::pair<VNX::Material*, float>> g_requests;
void Record(VNX::Material* m, float priority) { g_requests.emplace_back(m, priority); }

// A render object of three operations, the second without a material, and a
// local sphere of radius 2.
class Textured : public RenderObjDouble {
 public:
  Textured() {
    sphere[3] = 2.0f;
    ops[0].SetMaterial(&first);
    ops[2].SetMaterial(&second);
  }
  QTK::u32 GetOpCount() override { return 3; }
  VNX::IRenderOp* GetOp(QTK::u32 i) override { return &ops[i]; }
  QTK::u32 GetVertexCount() override { return 24; }
  QTK::u32 GetTriangleCount() override { return 12; }
  VNX::Material first, second;
  NullRenderOp ops[3];
};

// A game render object of an entity without meshes (so without an inner
// object) that still reports itself opaque, so that it is drawn.
class ShownGameRenderObj : public VNX::GameRenderObj {
 public:
  using GameRenderObj::GameRenderObj;
  float GetOpacity() override { return 1.0f; }
};

class CullExtras : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    EntloadTest::LoadEntities(*mem, {{"box", "<entity><state id=\"idle\"><bsphere value=\"0,0,100,150\"/>"
                                             "<box min=\"-100,-100,0\" max=\"100,100,200\"/></state></entity>"}});
    entity = ZMB::FindEntity(QTK::StringId("box"));
    ASSERT_NE(entity, nullptr);
    AddFadeClass("Solid", 50, 50, -1);
    ZMB::GetClassInfo(QTK::StringId("Solid"))->entity = entity;
    VNX::SetTextureRequestFn(&Record);
  }
  void TearDown() override {
    VNX::SetTextureRequestFn(nullptr);
    g_requests.clear();
    VNX::Var::ShowBlockPass.Set(0);
    VNX::Var::ShowCollisionVolumes.Set(0);
    VNX::Var::RenderBSpheres.Set(0);
    VNX::Var::RenderOBBs.Set(0);
    VNX::DelayedRenderer::Instance().Shapes().clear();
    VNX::GetDeferredDebugCommands().clear();
    Fixture::TearDown();
  }
  ZMB::Entity* entity = nullptr;
};

}  // namespace

TEST_F(CullExtras, ASeenObjectAsksForItsTexturesByItsScreenSizeWhileStreaming) {
  // 20 m ahead of the eye and 2 m below it: 20.1 m away, radius 2.
  ZMB::GameObject* o = Place("Solid", 2100, 3200);
  auto* r = new Textured();
  o->SetRenderObj(r);
  engine->texturePriorityHeight = 480.0f;
  engine->textureStreamingMin = 10.0f;
  const float size = 480.0f / (std::sqrt(20.0f * 20.0f + 2.0f * 2.0f) - 2.0f) * 2.0f;
  struct Case {
    bool streaming;
    float minimum;
    size_t requests;
  } cases[] = {{false, 10.0f, 0}, {true, 10.0f, 2}, {true, size + 1.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.streaming) + " " + std::to_string(c.minimum));
    g_requests.clear();
    engine->streaming = c.streaming;
    engine->textureStreamingMin = c.minimum;
    ASSERT_TRUE(CullOnce(o));
    ASSERT_EQ(g_requests.size(), c.requests);
    if (!c.requests) continue;
    // In operation order, the one without a material passed over.
    EXPECT_EQ(g_requests[0].first, &r->first);
    EXPECT_EQ(g_requests[1].first, &r->second);
    EXPECT_NEAR(g_requests[0].second, size, 1e-3f);
    EXPECT_NEAR(g_requests[1].second, size, 1e-3f);
  }
}

TEST_F(CullExtras, AFrameWithStreamingOnRequestsWhatItDrawsAndStreamsAfterwards) {
  ZMB::GameObject* o = Place("Solid", 3000, 3100);
  auto* r = new Textured();
  o->SetRenderObj(r);
  engine->Render(0);
  EXPECT_FALSE(engine->streaming);
  EXPECT_EQ(engine->textureStreamingMin, 4294967295.0f);
  EXPECT_TRUE(g_requests.empty());
  VNX::TextureManager::EnableDTM(true);
  ASSERT_TRUE(VNX::TextureManager::IsDTMEnabled());
  engine->Render(0);
  EXPECT_TRUE(engine->streaming);
  EXPECT_EQ(engine->textureStreamingMin, float(VNX::CDynamicTextureManager::GetScaledMinSize()));
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0].first, &r->first);
  VNX::TextureManager::EnableDTM(false);
}

TEST_F(CullExtras, AStreamedTextureOfASeenObjectReachesItsSlotWithinAFewFrames) {
  // A 64 x 64 DXT1 texture with its whole chain, streamed; the reads end
  // within a few polls.
  Platform::Image::Image image;
  image.format = Platform::Image::kPixDXT1;
  image.width = image.height = 64;
  image.levels = 7;
  for (QTK::u32 level = 0; level < image.levels; ++level)
    image.data.emplace_back(Platform::Image::LevelBytes64(image.format, image.LevelWidth(level),
                                                          image.LevelHeight(level)),
                            0x55);
  std::vector<uint8_t> file;
  ASSERT_TRUE(Platform::Image::EncodeDds(image, file));
  mem->CreatePath("m");
  mem->WriteFile("m/streamed.dds", std::string(file.begin(), file.end()));
  const bool async = VNX::GetUseAsyncReader();
  VNX::SetUseAsyncReader(false);
  const QTK::i32 id = VNX::TextureManager::GetTextureId("m/streamed.dds", VNX::TextureKind::Dynamic);
  ASSERT_NE(id, -1);
  VNX::CDynamicTextureManager* dtm = VNX::CDynamicTextureManager::Get();
  ASSERT_NE(dtm, nullptr);
  // The slot pool's budget comes from the video memory of the settings.
  mem->CreatePath("AppData");
  mem->WriteFile("AppData/options.ini", "[Device]\nVideoMem=256\n");
  dtm->CreateSlots();
  ASSERT_FALSE(dtm->GetSlots().empty());
  VNX::TextureManager::EnableDTM(true);
  VNX::SetTextureRequestFn(nullptr);  // the materials' own requests

  ZMB::GameObject* o = Place("Solid", 3000, 3100);
  auto* r = new Textured();
  r->first.textures[VNX::kSlotDiffuse] = id;
  o->SetRenderObj(r);
  int frames = 0;
  while (dtm->GetSlotOfTexture(id) == -1 && frames < 10) {
    engine->Render(0);
    ++frames;
  }
  EXPECT_NE(dtm->GetSlotOfTexture(id), -1);
  EXPECT_LE(frames, 4);
  VNX::TextureManager::EnableDTM(false);
  VNX::SetUseAsyncReader(async);
}

TEST_F(CullExtras, TheColourPassQueuesTheDebugViewsThatAreOn) {
  ZMB::GameObject* o = Place("Solid", 2100, 3200);
  auto* game = new ShownGameRenderObj(o, 0);
  // Placed where the object stands (without an inner object it does not
  // place itself).
  game->m_transform.SetPosition({21, 32, 10});
  game->m_worldSphere = {{21, 32, 11}, 1.5f};
  o->SetRenderObj(game);
  VNX::DelayedRenderer& delayed = VNX::DelayedRenderer::Instance();
  std::vector<VNX::DeferredDebugCommand>& commands = VNX::GetDeferredDebugCommands();
  delayed.Shapes().clear();
  commands.clear();
  // All off: nothing.
  ASSERT_TRUE(CullOnce(o));
  EXPECT_TRUE(delayed.Shapes().empty());
  EXPECT_TRUE(commands.empty());

  // The block-pass surfaces go to the deferred commands; the sphere is the
  // world sphere in white.
  VNX::Var::ShowBlockPass.Set(1);
  VNX::Var::RenderBSpheres.Set(1);
  ASSERT_TRUE(CullOnce(o));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].type, 0);
  EXPECT_EQ(commands[0].argument, 9);
  EXPECT_EQ(commands[0].object, static_cast<VNX::IDebugShapeSource*>(game));
  ASSERT_EQ(delayed.Shapes().size(), 1u);
  EXPECT_EQ(delayed.Shapes()[0].type, 1u);
  EXPECT_EQ(delayed.Shapes()[0].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(delayed.Shapes()[0].values[0], 21.0f);
  EXPECT_FLOAT_EQ(delayed.Shapes()[0].values[3], 1.5f);
  VNX::Var::ShowBlockPass.Set(0);
  VNX::Var::RenderBSpheres.Set(0);
  commands.clear();
  delayed.Shapes().clear();

  // A selected object shows its oriented box (the state's box), and its
  // collision volumes when they are asked for; an unselected one neither.
  VNX::Var::ShowCollisionVolumes.Set(1);
  ASSERT_TRUE(CullOnce(o));
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(delayed.Shapes().empty());
  o->SetFlagBits(ZMB::gofEditorSelection, true);
  ASSERT_TRUE(CullOnce(o));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].type, 1);
  ASSERT_EQ(delayed.Shapes().size(), 1u);
  const VNX::DebugShape& box = delayed.Shapes()[0];
  EXPECT_EQ(box.type, 2u);
  const float expected[6] = {-1, -1, 0, 1, 1, 2};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(box.values[k], expected[k]) << k;
  // The box stands where the object does.
  EXPECT_FLOAT_EQ(box.matrix[12], 21.0f);
  EXPECT_FLOAT_EQ(box.matrix[13], 32.0f);
  EXPECT_FLOAT_EQ(box.matrix[14], 10.0f);
  o->SetFlagBits(ZMB::gofEditorSelection, false);
  VNX::Var::ShowCollisionVolumes.Set(0);
  commands.clear();
  delayed.Shapes().clear();
  // "vnx.RenderOBBs" shows it without a selection.
  VNX::Var::RenderOBBs.Set(1);
  ASSERT_TRUE(CullOnce(o));
  EXPECT_EQ(delayed.Shapes().size(), 1u);
  // The frame draws the queued commands and shapes and empties both.
  commands.push_back({1, game, 0});
  engine->Render(0);
  EXPECT_TRUE(commands.empty());
}

TEST_F(CullExtras, TheScriptsCountTheTrianglesAndVerticesOfTheRenderObject) {
  lua_State* L = ZMB::g_LuaState;
  ASSERT_NE(L, nullptr);
  VNX::RegisterLuaObjectCounts(L);
  luaL_newmetatable(L, ZMB::kLuaObjectMeta);
  lua_pop(L, 1);
  ZMB::GameObject* o = Place("Solid", 2100, 3200);
  o->SetRenderObj(new Textured());
  // The object's script table: { __cobject = userdata holding the object }.
  lua_newtable(L);
  std::memcpy(lua_newuserdata(L, sizeof o), &o, sizeof o);
  luaL_getmetatable(L, ZMB::kLuaObjectMeta);
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__cobject");
  lua_setglobal(L, "obj");
  ASSERT_EQ(luaL_dostring(L, "local f = g_CObjectFuncs\n"
                             "tris, verts = f.GetNumTris(obj), f.GetNumVertices(obj)\n"
                             "bad = f.GetNumTris(5)"),
            0)
      << lua_tostring(L, -1);
  auto number = [&](const char* name) {
    lua_getglobal(L, name);
    const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(number("tris"), 12.0);
  EXPECT_EQ(number("verts"), 24.0);
  EXPECT_EQ(number("bad"), 0.0);
}
