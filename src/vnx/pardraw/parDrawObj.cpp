// The particle render object and its operations: creation and rebuilding from
// the system's render groups, the frame's submission, the shader parameters
// and the blend states of each draw.
#include <algorithm>
#include <mutex>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/math/vnxGeometry.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/queue/reRenderQueue.h"
#include "zmb/map/mpSceneParams.h"

namespace VNX {

namespace {

using ParticleLock = std::lock_guard<std::recursive_mutex>;
using RP = RenderParams;

// Blend factors and fog by the emitter's blend mode: "blend", "add",
// "blend-and-add", "overlay".
struct BlendMode {
  u32 src, dest;
  bool fogToBlack;
};
// Indexed by the emitter's blend mode. With "add" the destination is kept in full and the source
// added to it, so a fog colour other than black would brighten the background.
constexpr BlendMode kBlendModes[4] = {
    {Gfx::kBlendSrcAlpha, Gfx::kBlendInvSrcAlpha, false},
    {Gfx::kBlendSrcAlpha, Gfx::kBlendOne, true},
    {Gfx::kBlendOne, Gfx::kBlendInvSrcAlpha, false},
    {Gfx::kBlendInvDestColor, Gfx::kBlendDestColor, true},
};

// These two modes scale the destination by the inverse source alpha, so the result depends on the
// order in which overlapping particles are drawn.
bool IsSortedMode(i32 mode) { return mode == 0 || mode == 2; }

Gfx::Matrix ToDevice(const Matrix4F& m) {
  Gfx::Matrix out;
  std::copy(&m.m[0][0], &m.m[0][0] + 16, &out.m[0][0]);
  return out;
}

// Reorders the packed bytes to red, green, blue, alpha in 0..1: 0xFF804000 becomes about (0.5,
// 0.25, 0, 1). A zero handle means the effect lacks the parameter, and nothing is set.
void SetColour(Platform::Fx::Effect* fx, FxHandle h, u32 argb) {
  if (!h) return;
  const float v[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                      float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
  fx->SetVector(h, v);
}

}  // namespace

// --- shader data --------------------------------------------------------------------

const char* const PaShaderData::kNames[kCount] = {
    "TweenFactor", "DiffuseMap", "DiffuseRemap", "NormalMap",  "NormalRemap", "SunDirWorld",
    "SunColor",    "SkyColor",   "FogColor",     "WorldView",  "Projection",  "WorldViewProjection",
};

// Parameters that cannot be looked up, or a shader without an effect, leave zero handles, which
// Setup tests before it sets a value.
void PaShaderData::Bind(Shader* shader) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  for (int i = 0; i < kCount; ++i) handles[i] = fx ? fx->GetParameterByName(0, kNames[i]) : 0;
}

// --- operations -------------------------------------------------------------------------

ParRenderObj::ParRenderOp::~ParRenderOp() { vertices.Free(); }

// Collects the draw settings from the emitters of one render group. The first matching emitter
// supplies texture and normalMap, the last one worldSpace, depthBias and the settings used further
// down, so the emitters sharing a group have to agree on these. textureIds is indexed by behaviour
// and keeps -1 for those outside the group.
void ParRenderObj::ParRenderOp::SetupGroup(Particles::IRenderObj* owner, i32 renderGroup, bool isOriented) {
  system = owner;
  group = renderGroup;
  const int behaviours = owner->GetBehaviorCount();
  textureIds.assign(size_t(behaviours), -1);
  const Particles::EmitterRenderInfo* settings = nullptr;
  for (int i = 0; i < behaviours; ++i) {
    const Particles::Behavior* b = owner->GetBehavior(i);
    const Particles::EmitterRenderInfo* info = b ? b->GetRenderInfo() : nullptr;
    if (!info || owner->GetBehaviorGroup(i) != group) continue;
    textureIds[size_t(i)] = TextureManager::GetTextureId(info->texture.c_str());
    if (!settings) {
      texture = textureIds[size_t(i)];
      if (!info->normalMap.empty()) normalMap = TextureManager::GetTextureId(info->normalMap.c_str());
    }
    worldSpace = info->global;
    // SubmitOps adds this to the depth, so a drawOrder of 4 shifts the operation by 1.0 in the
    // depth order.
    depthBias = float(info->drawOrder) * 0.25f;
    settings = info;
  }
  oriented = isOriented;
  ParRenderer* renderer = ParRenderer::Get();
  declaration = renderer ? renderer->GetDeclaration(oriented) : nullptr;
  // The slot is put together from bits: a camera-facing group with a normal map and view-dependent
  // opacity gets 2 | 4 = 6, its oriented twin 7.
  int slot = oriented ? 1 : 0;
  if (settings && !settings->normalMap.empty()) slot |= 2;
  if (settings && settings->viewDependentOpacity) slot |= 4;
  Shader* shader = renderer ? renderer->GetShader(slot) : nullptr;
  // Drawn in the main and the reflection view; never in the shadow map or the
  // depth pre-pass.
  SetPassShader(0, shader);
  SetPassShader(1, shader);
  // A group without a matching emitter falls back to "add"; a mode outside the table is clamped to
  // its nearest end.
  const BlendMode& mode = kBlendModes[settings ? std::clamp(settings->blendMode, 0, 3) : 1];
  srcBlend = mode.src;
  destBlend = mode.dest;
  fogToBlack = mode.fogToBlack;
  if (!oriented && settings) {
    constDir = settings->constDir;
    constDirection = settings->constDirection;
  }
}

// The index buffer is shared by the particle operations and read from its start. A quad takes six
// indices, so 10 particles draw 60 indices, or 20 triangles.
void ParRenderObj::ParRenderOp::GetIndexData(u32* vertexCount, IndexBuffer** indices, u32* startIndex,
                                             u32* indexCount, u32* primitiveType) {
  ParRenderer* renderer = ParRenderer::Get();
  *vertexCount = vertices.m_count;
  *indices = renderer ? &renderer->GetIndexBuffer() : nullptr;
  *startIndex = 0;
  *indexCount = 6 * u32(count);
  *primitiveType = Gfx::kTriangleList;
}

void ParRenderObj::ParRenderOp::GetVertexData(VertexBuffer** out, u32* startVertex) {
  *out = &vertices;
  *startVertex = 0;
}

void ParRenderObj::ParRenderOp::GetSortKey(u64* key) {
  ParRenderer* renderer = ParRenderer::Get();
  RenderOp::MakeSortKey(this, &vertices, renderer ? &renderer->GetIndexBuffer() : nullptr, 0, 0);
  *key = m_sortKey;
}

// The use is counted on the particle system, which the operation points to but does not own.
void ParRenderObj::ParRenderOp::AddOwnerRef() {
  if (system) system->AddUse(1);
}

void ParRenderObj::ParRenderOp::ReleaseOwnerRef() {
  if (system) system->AddUse(-1);
}

void ParRenderObj::ParRenderOp::Setup(Shader* shader, u32 pass) {
  if (!shader) return;
  // The matrix that undoes the quantisation, then the object's world matrix
  // for particles in local space.
  Matrix4F d = QTK::MatrixScaling(halfExtent.x / 32767.0f, halfExtent.y / 32767.0f, halfExtent.z / 32767.0f) *
               QTK::MatrixTranslation(centre.x, centre.y, centre.z);
  if (!worldSpace) d = d * world;
  // The parameter handles are attached on the shader's first use here. The cast yields null if the
  // shader carries data of another type, and the check below then ends the setup.
  if (!shader->GetShaderData()) shader->SetShaderData(new PaShaderData());
  auto* data = dynamic_cast<PaShaderData*>(shader->GetShaderData());
  shader->SetWorld(d, nullptr, m_params, m_nParams, u32(opParam), pass);
  Platform::Fx::Effect* fx = shader->GetEffect();
  RenderParams* block = Shader::GetRenderParams();
  if (!fx || !data) return;
  const FxHandle* h = data->handles;
  if (h[PaShaderData::kTweenFactor]) fx->SetFloat(h[PaShaderData::kTweenFactor], tween);
  if (h[PaShaderData::kDiffuseMap]) fx->SetTexture(h[PaShaderData::kDiffuseMap], TextureManager::GetD3DTexture(texture));
  if (h[PaShaderData::kDiffuseRemap]) fx->SetVector(h[PaShaderData::kDiffuseRemap], TextureManager::GetTextureRemap(texture));
  // The sun and sky parameters are set only for operations with a normal map.
  if (normalMap != -1) {
    if (h[PaShaderData::kNormalMap]) fx->SetTexture(h[PaShaderData::kNormalMap], TextureManager::GetD3DTexture(normalMap));
    if (h[PaShaderData::kNormalRemap])
      fx->SetVector(h[PaShaderData::kNormalRemap], TextureManager::GetTextureRemap(normalMap));
    ParRenderer* renderer = ParRenderer::Get();
    if (ZMB::SceneParams* scene = renderer ? renderer->GetScene() : nullptr) {
      const i32 t = renderer->GetRenderTimeMs();
      // Held while the sun angles and colours are read, so that they are taken together at the one
      // render time.
      QTK::CriticalSection::Scoped hold(scene->GetLock());
      Vector4F sun;
      SunDirection(float(scene->sunWidthAngle.Get(t)) * 0.001f, float(scene->sunHeightAngle.Get(t)) * 0.001f, sun);
      if (h[PaShaderData::kSunDirWorld]) fx->SetVector(h[PaShaderData::kSunDirWorld], &sun.x);
      SetColour(fx, h[PaShaderData::kSunColor], scene->sunColor.Get(t));
      SetColour(fx, h[PaShaderData::kSkyColor], scene->skyColor.Get(t));
    }
  }
  if (h[PaShaderData::kFogColor]) {
    const Vector4F black{0, 0, 0, 0};
    const Vector4F fog = fogToBlack || !block ? black : block->GetVector(RP::kFogColor);
    fx->SetVector(h[PaShaderData::kFogColor], &fog.x);
  }
  if (block) {
    Matrix4F view = block->GetMatrix(RP::kView);
    Matrix4F projection = block->GetMatrix(RP::kProjection);
    if (!oriented) {
      if (constDir) {
        // Corner offsets are added in view space: turned into a plane that
        // holds the direction, with the projection turned back so that points
        // land where they did.
        Matrix4F r1, r2;
        // r1 takes the place of the view and r2 goes in front of the projection, so r1 * r2 has to
        // amount to the original view. Both are changed in local copies, leaving the shared block
        // alone.
        ScreenPlaneRotation(constDirection, view, r1, r2);
        view = r1;
        projection = r2 * projection;
      }
      if (h[PaShaderData::kWorldView]) fx->SetMatrix(h[PaShaderData::kWorldView], ToDevice(d * view));
      if (h[PaShaderData::kProjection]) fx->SetMatrix(h[PaShaderData::kProjection], ToDevice(projection));
    } else if (h[PaShaderData::kWorldViewProjection]) {
      fx->SetMatrix(h[PaShaderData::kWorldViewProjection], ToDevice(d * view * projection));
    }
  }
  // Set on each draw, since operations with the same shader can differ in blend mode.
  if (Gfx::Device* device = Shader::GetStateDevice()) {
    device->SetRenderState(Gfx::kRsSrcBlend, srcBlend);
    device->SetRenderState(Gfx::kRsDestBlend, destBlend);
  }
}

// --- the render object -----------------------------------------------------------------

ParRenderObj::ParRenderObj(QTK::StringId name, i32 bornAnimMs) {
  ParticleLock hold(GetParticlesLock());
  system = Particles::Create(name);
  if (system) system->SetStartTime(bornAnimMs);
  BuildOps();
  if (ParRenderer* renderer = ParRenderer::Get()) listIndex = renderer->AddObject(this);
}

// The operations go before the system they point to. Leaving the visible list and the object list
// under the same lock keeps the renderer from holding a pointer to a dead object.
ParRenderObj::~ParRenderObj() {
  ParticleLock hold(GetParticlesLock());
  submitted.clear();
  submittedCount = 0;
  for (ParRenderOp* op : ops) delete op;
  ops.clear();
  opCount = 0;
  if (system) system->Destroy();
  system = nullptr;
  if (ParRenderer* renderer = ParRenderer::Get()) {
    renderer->DropVisible(this);
    if (listIndex >= 0) renderer->RemoveObject(listIndex);
  }
}

// Operations come in pairs per render group: index 5 is group 2, oriented. Deleting the old ones
// gives back their vertex ranges, so filled is cleared as well. One emitter with an
// order-dependent blend mode is enough to mark the whole system as sorted.
void ParRenderObj::BuildOps() {
  ParticleLock hold(GetParticlesLock());
  for (ParRenderOp* op : ops) delete op;
  ops.clear();
  submitted.clear();
  submittedCount = 0;
  filled = false;
  sorted = false;
  opCount = system ? 2 * system->GetRenderGroupCount() : 0;
  for (i32 i = 0; i < opCount; ++i) {
    auto* op = new ParRenderOp();
    op->SetupGroup(system, i / 2, (i & 1) != 0);
    ops.push_back(op);
  }
  submitted.assign(size_t(opCount), nullptr);
  for (int i = 0, n = system ? system->GetBehaviorCount() : 0; i < n; ++i) {
    const Particles::Behavior* b = system->GetBehavior(i);
    const Particles::EmitterRenderInfo* info = b ? b->GetRenderInfo() : nullptr;
    if (info && IsSortedMode(info->blendMode)) sorted = true;
  }
}

// Puts the object on the visible list; its operations are queued later by SubmitOps. After the
// system was rebuilt, the operations still describe the old groups, so they are remade before the
// state is acknowledged.
void ParRenderObj::Submit(IRenderQueue* queue) {
  if (Var::RenderParticles.Get() == 0 || !system) return;
  if (system->GetState() == Particles::RenderObj::kStateRebuilt) {
    ParticleLock hold(GetParticlesLock());
    BuildOps();
    system->AckState();
  }
  if (ParRenderer* renderer = ParRenderer::Get()) renderer->AddVisible(this, queue);
}

// The world matrix is brought up to date first, because the system receives it at the end.
void ParRenderObj::UpdateBounds() {
  UpdateWorldMatrix();
  IRenderObj::UpdateBounds();
  if (!system) return;
  ParRenderer* renderer = ParRenderer::Get();
  const Matrix4F view = renderer ? renderer->GetViewMatrix() : Matrix4F::Identity();
  ParticleLock hold(GetParticlesLock());
  system->SetWorldMatrix(m_world, view);
}

// Leaves early while there are no operations or nothing has been filled. Past that point system is
// set, since BuildOps gives a nonzero opCount only with a system.
void ParRenderObj::SubmitOps(IRenderQueue* queue) {
  UpdateWorldMatrix();
  IRenderObj::UpdateBounds();
  if (opCount == 0 || fillTimeMs == 0) return;
  float t = 1.0f;
  // Equal times would divide by zero and show the latest state instead. With fills at 1000 and
  // 1040, a clock of 1010 gives a tween of 0.25; the clamp holds it at 1 once the clock passes the
  // fill time.
  if (fillTimeMs != fillPrevTimeMs) {
    const float clock = float(Particles::GetClockMs());
    t = (clock - float(fillPrevTimeMs)) / (float(fillTimeMs) - float(fillPrevTimeMs));
    t = std::clamp(t, 0.0f, 1.0f);
  }
  ParRenderer* renderer = ParRenderer::Get();
  const QTK::Plane4F plane = renderer ? renderer->GetNearPlane() : QTK::Plane4F{0, 0, 1, 0};
  const float distance = plane.a * m_worldSphere.centre.x + plane.b * m_worldSphere.centre.y +
                         plane.c * m_worldSphere.centre.z + plane.d;
  submittedCount = 0;
  for (ParRenderOp* op : ops) {
    if (!op->vertices.m_buffer || op->count == 0) continue;
    op->tween = t;
    op->opParam = i32(GetFlags());
    // Depth of the bounding sphere's point nearest the plane plus the bias: distance 20, radius 3
    // and bias 1 give 18.
    op->m_fDepth = op->depthBias + distance - m_worldSphere.radius;
    op->m_fSize = m_worldSphere.radius * m_worldSphere.radius;
    op->world = m_world;
    submitted[size_t(submittedCount++)] = op;
    if (queue) queue->Add(op);
  }
  if (renderer) renderer->CountVisible(system->GetParticleCount());
}

// With no buffer and a count of 0, SubmitOps skips the operations until they are written again.
void ParRenderObj::FreeBuffers() {
  for (ParRenderOp* op : ops) {
    op->vertices.Free();
    op->count = 0;
  }
  filled = false;
}

void ParRenderObj::FreeAllBuffers() {
  if (ParRenderer* renderer = ParRenderer::Get())
    for (ParRenderObj* o : renderer->GetObjects()) o->FreeBuffers();
}

namespace Particles {

ParRenderObj* CreateRenderObj(QTK::StringId name, i32 bornAnimMs) {
  // Checked before construction, because the constructor would otherwise list an object that has
  // no system.
  if (!Exists(name)) return nullptr;
  return new ParRenderObj(name, bornAnimMs);
}

}  // namespace Particles

}  // namespace VNX
