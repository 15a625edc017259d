// The post-processing chain: set up from its Lua description (the effect for
// the current render path, its registers and stages), run once per frame over
// the drawn scene.
#include "qtk/sys/crException.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/engine/vnxPostprocess.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/table/luaTableReader.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"

extern "C" {
#include "lua.h"
}

namespace VNX {

namespace {

// The chain's name for a register; -1 when none has it.
int FindRegister(const PostChain& chain, const std::string& name) {
  for (int i = 0; i < chain.registerCount; ++i)
    if (chain.registers[i].name == name) return i;
  return -1;
}

// The register of a stage's name, logging an unknown one.
int StageRegister(const PostChain& chain, const std::string& name, int stage) {
  const int index = FindRegister(chain, name);
  if (index < 0) QTK_LOG_ERROR(QTK::g_dcDebug, "Unknown register %s in stage %i", name.c_str(), stage);
  return index;
}

// A string field of the table on top of the stack ("" when it is not one).
std::string TopField(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  std::string out;
  if (lua_type(L, -1) == LUA_TSTRING) out = lua_tostring(L, -1);
  lua_pop(L, 1);
  return out;
}

// A float field of the table on top of the stack: a number, or a string read
// as a float (script numbers are integers); 0 otherwise.
float TopFloat(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  float out = 0.0f;
  if (!ZMB::LuaToFloat(L, -1, out)) out = 0.0f;
  lua_pop(L, 1);
  return out;
}

}  // namespace

PostChain& GetPostChain() {
  static PostChain chain;
  return chain;
}

void PostShaderData::Bind(Shader* shader) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  auto find = [&](const char* name) -> Platform::Fx::Handle { return fx ? fx->GetParameterByName(0, name) : 0; };
  params = find("params");
  projection = find("Projection");
  data = find("data");
  tex[0] = find("tex0");
  tex[1] = find("tex1");
  tex[2] = find("tex2");
  tex[3] = find("tex3");
}

u32 ParseTargetFormat(const char* name, u32 def) {
  if (!name) return def;
  const std::string n = name;
  if (n == "a4r4g4b4") return Gfx::kFmtA4R4G4B4;
  if (n == "r5g6b5") return Gfx::kFmtR5G6B5;
  if (n == "a8r8g8b8") return Gfx::kFmtA8R8G8B8;
  return def;
}

void Engine::CheckPostProcess() {
  if (Var::EnablePostprocess.Get() == 0 || Var::Wireframe.Get() != 0) return;
  PostChain& chain = GetPostChain();
  if (!chain.setUp) {
    chain.setUp = true;
    Var::Postprocess.changed.store(false);
    SetupPostProcess(Var::Postprocess.Get());
  } else if (Var::Postprocess.changed.exchange(false)) {
    SetupPostProcess(Var::Postprocess.Get());
  }
}

void Engine::SetupPostProcess(const std::string& file) {
  QTK::CriticalSection::Scoped luaLock(ZMB::g_LuaLock);
  lua_State* L = ZMB::g_LuaState;
  PostChain& chain = GetPostChain();
  // 1.
  i32 outW = 0, outH = 0;
  GetOutputSize(outW, outH);
  const u32 backFormat = RenderDevice::GetBackBufferFormat();
  // 2. The old registers' targets go; until a setup completes there is no
  // chain, so no stage ever binds a destroyed target.
  for (int i = 0; i < chain.registerCount; ++i)
    if (chain.registers[i].target != 0) RenderDevice::DestroyRenderTarget(chain.registers[i].target);
  chain.registerCount = 0;
  chain.stageCount = 0;
  if (!L) return;
  // 3. The file's results are not used.
  const int top = lua_gettop(L);
  try {
    const bool ran = ZMB::LuaRunFile(file.c_str(), L, nullptr, true);
    lua_settop(L, top);
    if (!ran) return;
  } catch (const QTK::Exception&) {
    lua_settop(L, top);
    return;
  }
  // 4. and 5. The effect of the current render path.
  const int n = ZMB::LuaEval<int>(0, "return #pp_effect");
  if (n < 1) return;
  const std::string path = Var::RenderPath.Get();
  int effect = 0;
  for (int i = 1; i <= n && effect == 0; ++i)
    if (ZMB::LuaEval<std::string>("", "return pp_effect[%d].renderpath", i) == path) effect = i;
  if (effect == 0) return;
  // 6.
  if (ZMB::LuaEval<std::string>("", "return pp_effect[%d].stages[1].output", effect).empty()) return;
  // 7. The two predefined registers.
  chain.registers[0] = PostRegister{false, 0, -1, "#screen"};
  {
    RenderTargetDesc desc;
    desc.width = static_cast<u32>(outW);
    desc.height = static_cast<u32>(outH);
    desc.colorKind = 0;
    desc.depthKind = 0;
    desc.colorFormat = backFormat;
    desc.name = "postproc scene";
    chain.registers[1] = PostRegister{false, RenderDevice::CreateRenderTarget(desc), -1, "#scene"};
  }
  int count = 2;
  // 8. The file's registers: their fields are read from the enumerated table,
  // so that no name of the file becomes script text.
  if (QTK::RCPtr<ZMB::CTableEnum> e = ZMB::CreateTableEnum("pp_effect.%d.registers", effect)) {
    for (; e->HasEntry(); e->Next()) {
      const std::string name = e->GetKey();
      if (count >= PostChain::kMaxRegisters) {
        QTK_LOG_ERROR(QTK::g_dcDebug, "Postprocess: register %s is one too many (at most %d)", name.c_str(),
                      PostChain::kMaxRegisters - 2);
        continue;
      }
      PostRegister& r = chain.registers[count];
      r = PostRegister();
      r.name = name;
      const float size = TopFloat(L, "size");
      if (size != 0.0f) {
        RenderTargetDesc desc;
        desc.width = static_cast<u32>(static_cast<i32>(static_cast<float>(outW) * size));
        desc.height = static_cast<u32>(static_cast<i32>(static_cast<float>(outH) * size));
        desc.colorKind = 0;
        desc.depthKind = 0;
        const std::string format = TopField(L, "format");
        desc.colorFormat = ParseTargetFormat(format.empty() ? nullptr : format.c_str(), backFormat);
        desc.name = "postproc";
        r.target = RenderDevice::CreateRenderTarget(desc);
      } else {
        r.isTexture = true;
        r.texture = TextureManager::GetTextureId(TopField(L, "texture").c_str());
      }
      ++count;
    }
  }
  // 9.
  chain.registerCount = count;
  // 10. and 11. The stages up to the first without an output.
  const int m = ZMB::LuaEval<int>(0, "return #pp_effect[%d].stages", effect);
  int stages = 0;
  for (int s = 0; s < m; ++s) {
    const std::string out = ZMB::LuaEval<std::string>("", "return pp_effect[%d].stages[%d].output", effect, s + 1);
    if (out.empty()) break;
    if (stages >= PostChain::kMaxStages) {
      QTK_LOG_ERROR(QTK::g_dcDebug, "Postprocess: stage %i is one too many (at most %d)", s, PostChain::kMaxStages);
      break;
    }
    PostStage stage;
    stage.output = StageRegister(chain, out, s);
    for (int k = 1; k <= 4; ++k) {
      const std::string in =
          ZMB::LuaEval<std::string>("", "return pp_effect[%d].stages[%d].inputs[%d]", effect, s + 1, k);
      stage.inputs[k - 1] = in.empty() ? -1 : StageRegister(chain, in, s);
    }
    // A stage without a known output has nowhere to draw.
    if (stage.output >= 0) chain.stages[stages++] = stage;
  }
  chain.stageCount = stages;
  // 12. The effect; its binder stays when the shader already has one.
  if (g_ShaderCache) {
    QTK::RCPtr<Shader> shader;
    const std::string fx = ZMB::LuaEval<std::string>("", "return pp_effect[%d].fxfile", effect);
    g_ShaderCache->GetShader(shader, fx.c_str());
    if (shader && !shader->GetShaderData()) shader->SetShaderData(new PostShaderData());
    chain.shader = shader;
  }
  // 13.
  ZMB::LuaRunString("pp_effect = nil;", nullptr, L);
}

void Engine::RunPostProcess() {
  PostChain& chain = GetPostChain();
  if (Var::EnablePostprocess.Get() == 0 || Var::Wireframe.Get() != 0 || chain.stageCount == 0) return;
  Shader* shader = chain.shader.Get();
  auto* data = shader ? dynamic_cast<PostShaderData*>(shader->GetShaderData()) : nullptr;
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  if (!fx || !data) return;
  // 2. A time that wraps every 10 s.
  const i32 g = GetSessionGameTime();
  const float t = static_cast<float>(g % 10000) * 0.001f;
  // 3. The scene so far.
  RenderDevice::ResolveRenderTarget(chain.registers[1].target);
  // 4.
  Gfx::Device* d = RenderDevice::GetDevice();
  d->SetFVF(Gfx::kFvfXyz | (1u << Gfx::kFvfTexCountShift));
  shader->BeginShader();
  // 5. The realm's four post-processing values.
  float values[4] = {0, 0, 0, 0};
  if (ZMB::Realm* realm = GetCurrentRealm())
    if (ZMB::SceneParams* sp = realm->GetSceneParams()) {
      QTK::CriticalSection::Scoped hold(sp->GetLock());
      for (int i = 0; i < 4; ++i) values[i] = static_cast<float>(sp->postParams[i].Get(g)) / 1000.0f;
    }
  if (data->params) fx->SetVector(data->params, values);
  // 6.
  if (data->projection) {
    RenderParams* block = Shader::GetRenderParams();
    const Matrix4F& p = block ? block->GetMatrix(RenderParams::kProjection) : Matrix4F();
    Gfx::Matrix m;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = p.m[r][c];
    fx->SetMatrix(data->projection, m);
  }
  // 7. The stages in order. The quad covers the target exactly: the device
  // layer samples texel centres at pixel centres without the half-texel shift.
  struct QuadVertex {
    float x, y, z, u, v;
  };
  static const QuadVertex kQuad[4] = {
      {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
      {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 0.0f, 1.0f, 1.0f}};
  for (int s = 0; s < chain.stageCount; ++s) {
    const PostStage& stage = chain.stages[s];
    const PostRegister& out = chain.registers[stage.output];
    RenderDevice::SetRenderTarget(out.target);
    u32 w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(out.target, w, h);
    const float dataValues[4] = {static_cast<float>(w), static_cast<float>(h), t, 0.0f};
    if (data->data) fx->SetVector(data->data, dataValues);
    for (int k = 0; k < 4; ++k) {
      if (stage.inputs[k] < 0 || !data->tex[k]) continue;
      const PostRegister& in = chain.registers[stage.inputs[k]];
      Gfx::BaseTexture* texture =
          in.isTexture ? TextureManager::GetD3DTexture(in.texture) : RenderDevice::GetRenderTargetTexture(in.target);
      fx->SetTexture(data->tex[k], texture);
    }
    // The effect takes changes only inside a pass: the pass begins first.
    shader->BeginPass(static_cast<u32>(s));
    shader->CommitChanges();
    d->DrawPrimitiveUP(Gfx::kTriangleStrip, 2, kQuad, sizeof(QuadVertex));
    shader->EndPass();
    RenderDevice::MarkRenderTargetResolved(out.target);
  }
  // 8.
  shader->EndShader();
  d->SetRenderState(Gfx::kRsZEnable, 1);
}

void Engine::ReleasePostProcessShader() {
  PostChain& chain = GetPostChain();
  chain.shader = nullptr;
  if (RenderDevice::GetDevice())
    for (int i = 0; i < chain.registerCount; ++i)
      if (chain.registers[i].target != 0) RenderDevice::DestroyRenderTarget(chain.registers[i].target);
  // A new engine sets the chain up again.
  chain.registerCount = 0;
  chain.stageCount = 0;
  chain.setUp = false;
}

}  // namespace VNX
