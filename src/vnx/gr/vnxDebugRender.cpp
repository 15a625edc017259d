/*
 * Draws debug views of objects on top of the Gr layer. The delayed renderer copies shapes into a
 * list and draws them in its Render, while segment sets and surfaces go to Gr directly. Requests
 * for an object can also wait in a command list until ExecuteDeferredDebugCommands runs them.
 * Spheres and boxes of an object are only queued by its routines, even when a command runs, so
 * DelayedRenderer::Render has to come after the commands for those shapes to show in the same
 * frame.
 */
#include "vnx/gr/vnxDebugRender.h"

#include <cstring>

#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxGr.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obObject.h"

namespace VNX {

using QTK::i32;
using QTK::u32;
using QTK::Vector3F;

// --- delayed renderer

DelayedRenderer& DelayedRenderer::Instance() {
  static DelayedRenderer s_instance;
  return s_instance;
}

// The Add methods for the single shapes end here, where the current Gr depth switches are stamped
// on the copy. A caller therefore sets the switches before it adds; right after Gr::Reset both are
// off.
void DelayedRenderer::Add(DebugShape shape) {
  shape.zWrite = Gr::GetZWrite() ? 1 : 0;
  shape.zTest = Gr::GetZTest() ? 1 : 0;
  m_shapes.push_back(shape);
}

void DelayedRenderer::AddBox(const Vector3F& min, const Vector3F& max, u32 color) {
  DebugShape s;
  s.type = 0;
  const float v[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
  std::memcpy(s.values, v, sizeof(v));
  s.color = color;
  Add(s);
}

void DelayedRenderer::AddSphere(const Vector3F& centre, float radius, u32 color) {
  DebugShape s;
  s.type = 1;
  s.values[0] = centre.x;
  s.values[1] = centre.y;
  s.values[2] = centre.z;
  s.values[3] = radius;
  s.color = color;
  Add(s);
}

void DelayedRenderer::AddOrientedBox(const Vector3F& first, const Vector3F& second, const QTK::Matrix4F& matrix,
                                     u32 color) {
  DebugShape s;
  s.type = 2;
  const float v[6] = {first.x, first.y, first.z, second.x, second.y, second.z};
  std::memcpy(s.values, v, sizeof(v));
  // Only type 2 reads the matrix back; the other types leave it zero.
  std::memcpy(s.matrix, matrix.Data(), sizeof(s.matrix));
  s.color = color;
  Add(s);
}

void DelayedRenderer::AddPoint(float x, float y, float z, u32 color) {
  DebugShape s;
  s.type = 3;
  s.values[0] = x;
  s.values[1] = y;
  s.values[2] = z;
  s.values[3] = 3.0f;
  s.color = color;
  Add(s);
}

void DelayedRenderer::Render() {
  // Starts from an identity world matrix and vertex colours, whatever was drawn before. The depth
  // switches are then set per shape, and those of the last shape remain in force afterwards.
  Gr::Reset();
  for (const DebugShape& s : m_shapes) {
    Gr::SetZWrite(s.zWrite != 0);
    Gr::SetZTest(s.zTest != 0);
    const float* v = s.values;
    switch (s.type) {
      case 0: Gr::DrawBox({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, s.color); break;
      case 1: Gr::DrawSphere(v[0], v[1], v[2], v[3], s.color); break;
      case 2: {
        QTK::Matrix4F m;
        std::memcpy(m.Data(), s.matrix, sizeof(s.matrix));
        Gr::DrawOrientedBox({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, m, s.color);
        break;
      }
      case 3: Gr::DrawCross(v[0], v[1], v[2], v[3], s.color); break;
      default: break;
    }
  }
  m_shapes.clear();
}

// --- segment sets

void AnimDebugRenderable::AddSegment(const Vector3F& from, const Vector3F& to, u32 color) {
  m_segments.push_back({from, to, color});
}

// The segments are kept, so the set draws again on each call until its owner changes it. There is
// no Gr::Reset here: depth and blend switches come from the caller, and the world matrix set here
// stays in Gr.
void AnimDebugRenderable::Render() {
  Gr::SetWorld(m_world);
  Gr::Begin(Gr::kColor, Gr::kLineList, true);
  for (const Segment& s : m_segments) {
    Gr::Color(s.color);
    Gr::Vertex(s.from.x, s.from.y, s.from.z);
    Gr::Vertex(s.to.x, s.to.y, s.to.z);
  }
  Gr::End();
}

// --- object routines

namespace {

// Holds plain object pointers, so an object with a queued command must live until the commands
// have run.
std::vector<DeferredDebugCommand> g_commands;

// An object without a game object is shown in the default state.
i32 StateOf(const IDebugShapeSource* object) {
  const ZMB::GameObject* g = object->GetDebugGameObject();
  return g ? g->GetState() : ZMB::GetDefaultState();
}

const ZMB::Entity::StateRecord* StateRecordOf(const IDebugShapeSource* object) {
  const ZMB::Entity* entity = object ? object->GetDebugEntity() : nullptr;
  return entity ? entity->GetState(StateOf(object), true) : nullptr;
}

// Entity coordinates to renderer units: 250 becomes 2.5.
Vector3F ToRender(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

// Every surface of the kind: its three corners in the world, as a line list of
// its edges or as one triangle.
void EmitSurfaces(const IDebugShapeSource* object, i32 kind, bool outline) {
  // The entity is used without a check, so callers test it first. They also open the Gr batch,
  // whose primitive must fit: a line list for outlines, a triangle list for fills.
  const ZMB::Entity* entity = object->GetDebugEntity();
  const QTK::Matrix4F world = MatrixFrom3x4(object->GetDebugTransform());
  const i32 state = StateOf(object);
  const i32 count = entity->GetSurfaceCount(state, kind, true);
  for (i32 i = 0; i < count; ++i) {
    ZMB::Entity::Surface surface;
    // Gives the corners a defined value before GetSurface is asked to fill them.
    for (QTK::Point& p : surface.points) p = QTK::Point(0, 0, QTK::kNoHeight);
    entity->GetSurface(state, kind, i, surface, true);
    Vector3F c[3];
    for (int k = 0; k < 3; ++k) c[k] = QTK::TransformCoord(ToRender(surface.points[k]), world);
    if (outline) {
      for (int k = 0; k < 3; ++k) {
        // The modulo closes the triangle: edges 0-1, 1-2 and 2-0, six vertices per surface.
        Gr::Vertex(c[k].x, c[k].y, c[k].z);
        Gr::Vertex(c[(k + 1) % 3].x, c[(k + 1) % 3].y, c[(k + 1) % 3].z);
      }
    } else {
      for (int k = 0; k < 3; ++k) Gr::Vertex(c[k].x, c[k].y, c[k].z);
    }
  }
}

// Render states are passed as 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000.
u32 FloatBits(float f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

std::vector<DeferredDebugCommand>& GetDeferredDebugCommands() { return g_commands; }

void DrawEntitySpheres(IDebugShapeSource* object) {
  const ZMB::Entity::StateRecord* record = StateRecordOf(object);
  if (!record) return;
  const Frame& frame = object->GetDebugTransform();
  const QTK::Matrix4F world = MatrixFrom3x4(frame);
  for (const ZMB::Entity::CollisionSphere& s : record->m_collisionSpheres) {
    const Vector3F centre = QTK::TransformCoord(ToRender(QTK::Point(s.x, s.y, s.z)), world);
    // The radius does not go through the matrix, so the frame's scale is applied by hand: radius
    // 50 at scale 2 gives 50 * 2 * 0.01 = 1.0.
    DelayedRenderer::Instance().AddSphere(centre, static_cast<float>(s.radius) * frame.scale * 0.01f, 0xFFFF0000);
  }
}

void DrawEntityBoxes(IDebugShapeSource* object) {
  const ZMB::Entity::StateRecord* record = StateRecordOf(object);
  if (!record) return;
  const QTK::Matrix4F world = MatrixFrom3x4(object->GetDebugTransform());
  for (const ZMB::Entity::CollisionBox& b : record->m_collisionBoxes) {
    // Builds a matrix that maps a unit cube onto the box: the edge vectors are the first three
    // rows and the centre is the fourth. An edge of (200, 0, 0) becomes the row (2, 0, 0), so
    // corners at -0.5 and 0.5 land 1 unit to either side of the centre. Multiplying by `world` on
    // the right applies the object's transform last.
    QTK::Matrix4F m;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) m.m[row][col] = static_cast<float>(b.edges[row][col]) * 0.01f;
      m.m[row][3] = 0.0f;
    }
    for (int col = 0; col < 3; ++col) m.m[3][col] = static_cast<float>(b.centre[col]) * 0.01f;
    m.m[3][3] = 1.0f;
    DelayedRenderer::Instance().AddOrientedBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, m * world, 0xFFFF0000);
  }
}

void DrawObjectDebugShapes(IDebugShapeSource* object, bool deferred) {
  if (!object || !object->GetDebugEntity()) return;
  if (deferred) {
    g_commands.push_back({1, object, 0});
    return;
  }
  DrawEntitySpheres(object);
  DrawEntityBoxes(object);
  if (!object->GetDebugGameObject()) return;
  // Must follow the sphere and box calls above, which record the depth switches that this turns
  // off.
  Gr::Reset();
  Gr::Begin(Gr::kColor, Gr::kLineList, true);
  Gr::Color(0xFFFF0000);
  EmitSurfaces(object, 3, true);
  Gr::End();
}

u32 SurfaceOutlineColor(i32 kind) {
  switch (kind) {
    case 0: return 0xFFFF00FF;
    case 1: return 0xFF00FFFF;
    case 2: return 0xFF000FFF;
    case 3: return 0xFFFF0000;
    case 5: return 0xFF00FF00;
    case 6: return 0xFFFFFF00;
    default: return 0xFFFFFFFF;
  }
}

// Derives a colour from the low 32 bits of the address, so an object keeps it for as long as it
// stays in place. Each channel is the top byte of a product cut to three quarters, at most 255 * 3
// / 4 = 191, which keeps the fill darker than the white outline of kind 9.
u32 ObjectFillColor(const void* object) {
  const u32 a = static_cast<u32>(reinterpret_cast<uintptr_t>(object));
  const u32 red = ((a * 0x3705BDB3u) >> 24) * 3 / 4;
  const u32 green = ((a * 0x5B76FC6Au) >> 24) * 3 / 4;
  const u32 blue = ((a * 0x1F16268Cu) >> 24) * 3 / 4;
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

void DrawObjectSurfaces(IDebugShapeSource* object, i32 kind) {
  if (!object || !object->GetDebugEntity() || !object->GetDebugGameObject()) return;
  Gr::Reset();
  Gfx::Device* d = RenderDevice::GetDevice();
  if (kind == 9) {
    if (d) {
      // Set before Gr::Begin, which captures the device state with the bias in it. Gr::End puts
      // that state back, so the bias has to be cleared by hand below or the outline would get it
      // too.
      d->SetRenderState(Gfx::kRsDepthBias, FloatBits(3.0e-6f));
      d->SetRenderState(Gfx::kRsSlopeScaleDepthBias, FloatBits(1.0f));
    }
    Gr::Begin(Gr::kColor, Gr::kTriangleList, true);
    Gr::Color(ObjectFillColor(object));
    EmitSurfaces(object, kind, false);
    Gr::End();
    if (d) {
      d->SetRenderState(Gfx::kRsDepthBias, 0);
      d->SetRenderState(Gfx::kRsSlopeScaleDepthBias, 0);
    }
  }
  Gr::Begin(Gr::kColor, Gr::kLineList, true);
  Gr::Color(SurfaceOutlineColor(kind));
  EmitSurfaces(object, kind, true);
  Gr::End();
}

void ExecuteDeferredDebugCommands() {
  for (size_t i = 0; i < g_commands.size(); ++i) {
    // The index and the copy keep the loop valid should drawing append a command, since that can
    // move the vector's storage.
    const DeferredDebugCommand c = g_commands[i];
    if (c.type == 0) DrawObjectSurfaces(c.object, c.argument);
    else if (c.type == 1) DrawObjectDebugShapes(c.object, false);
  }
  g_commands.clear();
}

}  // namespace VNX
