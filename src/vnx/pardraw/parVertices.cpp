// The particle vertex writer: the box and quantisation of each operation, the
// depth sort of blended systems, and the four packed vertices of every
// camera-facing and oriented quad.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parBounds.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parFacing.h"
#include "vnx/render/reVertexPack.h"

namespace VNX {

namespace {

using QTK::i16;
using QTK::Vector3F;
using Particles::Particle;
using Particles::ParticleState;

// A product for a 16-bit field: truncated toward zero (saturating), low 16 bits.
i16 Trunc16(float v) { return i16(QTK::u16(u32(QTK::SaturatingTrunc(double(v))))); }

// A position in the operation's quantisation frame: nearest, ties to even, low 16 bits.
i16 Quantize(float p, float c, float h) {
  // Maps centre minus half extent to -32767 and centre plus half extent to 32767. With centre 10
  // and half extent 4, position 12 gives 16383.5, which rounds to the even 16384.
  const float q = (p - c) * 32767.0f / h;
  // A zero half extent divides to infinity or NaN, which lrint cannot convert meaningfully, so the
  // centre value 0 is stored.
  if (!std::isfinite(q)) return 0;
  return i16(QTK::u16(u32(std::lrint(q))));
}

void QuantizePoint(i16 out[3], const Vector3F& p, const Vector3F& c, const Vector3F& h) {
  out[0] = Quantize(p.x, c.x, h.x);
  out[1] = Quantize(p.y, c.y, h.y);
  out[2] = Quantize(p.z, c.z, h.z);
}

// v normalised; zero when its length is 0.00001 or less.
Vector3F Direction(const Vector3F& v) {
  const float len = QTK::Length3(v);
  // The exact zero vector is a signal: OrientedQuads compares against it to detect a particle that
  // is not moving.
  return len <= 0.00001f ? Vector3F{0, 0, 0} : v / len;
}

// The camera's forward and up vectors of one particle step.
struct StepCamera {
  Vector3F forward, up;
};

// The camera's axes are read from the columns of the view matrix, third for forward and second for
// up. A null toLocal leaves them in world space.
StepCamera CameraOf(const QTK::Matrix4F& view, const QTK::Matrix4F* toLocal) {
  StepCamera c{{view.m[0][2], view.m[1][2], view.m[2][2]}, {view.m[0][1], view.m[1][1], view.m[2][1]}};
  if (toLocal) {
    // The inverse object matrix may scale, so the vectors are brought back to unit length;
    // MovementEdges compares a dot product with 1 and relies on that.
    c.forward = QTK::Normalize3(QTK::TransformNormal(c.forward, *toLocal));
    c.up = QTK::Normalize3(QTK::TransformNormal(c.up, *toLocal));
  }
  return c;
}

// The two edges of an oriented quad in one state, before the size.
void AxisEdges(const ParticleState& s, Vector3F& e1, Vector3F& e2) {
  // The first edge is the horizontal perpendicular of the axis. For an axis within 0.01 of plus or
  // minus z that vector almost vanishes, so x is used instead. Axis (1, 0, 0) gives edges (0, 1,
  // 0) and (0, 0, 1) before the rotation.
  const Vector3F& a = s.axis;
  const Vector3F r = std::fabs(std::fabs(a.z) - 1.0f) <= 0.01f ? Vector3F{1, 0, 0}
                                                                 : QTK::Normalize3(Vector3F{-a.y, a.x, 0});
  const Vector3F u = QTK::Cross3(a, r);
  // The angle is in degrees and is converted to radians here. Turning around the axis itself keeps
  // the quad in its plane.
  const QTK::Matrix4F rotation = QTK::MatrixRotationAxis(a, s.angle * 0.0174532925199433f);
  e1 = QTK::TransformNormal(r, rotation);
  e2 = QTK::TransformNormal(u, rotation);
}

// The second edge follows the motion and the first lies across it. With kFaceAxis the particle's
// own axis fixes the plane; otherwise the quad turns around its motion toward the camera.
void MovementEdges(const Vector3F& d, const ParticleState& s, u32 faceFlags, const StepCamera& camera,
                   Vector3F& e1, Vector3F& e2) {
  e2 = d;
  if (faceFlags & Particles::kFaceAxis) {
    e1 = QTK::Normalize3(QTK::Cross3(d, s.axis));
  } else if (1.0f - std::fabs(QTK::Dot3(d, camera.forward)) <= 0.001f) {
    // Motion within about 2.6 degrees of the view line makes the cross product nearly zero, so the
    // camera's up vector gives the width instead.
    e1 = camera.up;
  } else {
    e1 = QTK::Normalize3(QTK::Cross3(d, camera.forward));
  }
}

// The quad's first corner and its two edges in one state, scaled by its size.
struct Quad {
  Vector3F corner, e1, e2;
};

void OrientedQuads(const Particle& p, int k, const StepCamera& previous, const StepCamera& current, Quad& q0,
                   Quad& q1) {
  // The two states swap roles with the buffer index: k is the current one and 1 - k the previous
  // one.
  const ParticleState& sp = p.state[1 - k];
  const ParticleState& sc = p.state[k];
  Vector3F e1p, e2p, e1c, e2c;
  if (p.faceFlags & Particles::kFaceAlongVelocity) {
    Vector3F dp = Direction(sp.vel), dc = Direction(sc.vel);
    const Vector3F zero{0, 0, 0};
    // A particle at rest in one state borrows the direction of the other, so its quad does not
    // collapse in just one of them. If both are at rest, the second edge stays zero.
    if (dp == zero)
      dp = dc;
    else if (dc == zero)
      dc = dp;
    MovementEdges(dp, sp, p.faceFlags, previous, e1p, e2p);
    MovementEdges(dc, sc, p.faceFlags, current, e1c, e2c);
  } else {
    AxisEdges(sp, e1p, e2p);
    AxisEdges(sc, e1c, e2c);
  }
  q0 = {{}, e1p * sp.size, e2p * sp.size};
  q1 = {{}, e1c * sc.size, e2c * sc.size};
  // Stepping back by half of both edges makes the particle's position the middle of the quad. The
  // edges must already be scaled by the size.
  q0.corner = sp.pos - (q0.e1 + q0.e2) * 0.5f;
  q1.corner = sc.pos - (q1.e1 + q1.e2) * 0.5f;
}

}  // namespace

// Splits a group between two operations: particles with any face flag go to the oriented one and
// the rest to the camera-facing one. MeasureBox and WriteQuads both filter with this, which keeps
// the vertex count and the written vertices equal.
bool ParRenderObj::ParRenderOp::Belongs(const Particle& p) const {
  return p.group == group && (oriented ? p.faceFlags != 0 : p.faceFlags == 0);
}

// Returns the number of particles and sets the box that the positions are quantised against, so it
// must run before WriteQuads. With no particles the count and the local box are zero.
i32 ParRenderObj::ParRenderOp::MeasureBox(const QTK::Matrix4F& objectWorld) {
  count = 0;
  boxMin = boxMax = Vector3F{0, 0, 0};
  if (!system) return 0;
  const std::vector<Particle>& particles = system->GetParticles();
  const int k = system->GetBufferIndex();
  // The box of both states of the operation's particles and the largest size.
  bool any = false;
  float largest = 0;
  Vector3F lo, hi;
  i32 n = 0;
  for (const Particle& p : particles) {
    if (!Belongs(p)) continue;
    // The box starts from the first matching particle, not from zero, so the origin is not pulled
    // in.
    if (!any) lo = hi = p.state[1 - k].pos;
    any = true;
    // Both states are included because each vertex carries the previous and the current position.
    for (const ParticleState& s : p.state) {
      lo = QTK::Min3(lo, s.pos);
      hi = QTK::Max3(hi, s.pos);
    }
    largest = std::max(largest, p.state[k].size);
    ++n;
  }
  if (n == 0) return 0;
  // A square's corner lies about 0.71 of its side from the middle, so 0.75 covers any turn. Size 4
  // reaches 2.83 and the box grows by 4. The extra 1 keeps the half extent above zero even for a
  // single particle of size 0.
  const float grow = 0.75f * largest + 1.0f;
  lo -= Vector3F{grow, grow, grow};
  hi += Vector3F{grow, grow, grow};
  count = n;
  // Centre and half extent stay in the space of the particle positions, since Quantize uses them
  // together. The conversion below changes just boxMin and boxMax, and if the matrix has no
  // inverse they stay in world space.
  centre = (lo + hi) * 0.5f;
  halfExtent = hi - centre;
  boxMin = lo;
  boxMax = hi;
  QTK::Matrix4F toLocal;
  if (worldSpace && QTK::Inverse(objectWorld, toLocal)) {
    // The bounds go to the object's local space; the positions stay world positions.
    float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    TransformBoxBounds(box, toLocal);
    boxMin = {box[0], box[1], box[2]};
    boxMax = {box[3], box[4], box[5]};
  }
  return n;
}

void ParRenderObj::ParRenderOp::WriteVertices(const QTK::Matrix4F& objectWorld,
                                             const ParRenderer::SortPair* order) {
  // The old range goes back first, so an operation that ends up empty holds nothing and its space
  // can serve the new request.
  vertices.Free();
  ParRenderer* renderer = ParRenderer::Get();
  const i32 n = MeasureBox(objectWorld);
  if (n == 0 || !renderer) return;
  IDynVbStack* stack = renderer->GetVertexStack();
  const u32 vertexCount = 4 * u32(n);
  if (!stack || !stack->Alloc(vertices, vertexCount, sizeof(ParVertex))) {
    vertices.Free();
    // A zero count marks the operation as having no vertices, matching the freed range.
    count = 0;
    return;
  }
  // Off the device thread (the frame built on the logic thread) the vertices
  // travel through the upload queue; the first range since the stack emptied
  // discards the whole buffer.
  const bool direct = RenderDevice::IsDeviceThread() || Var::RenderMT.Get() == 0;
  // The count is read after this operation's own allocation, so 1 means that no other range is in
  // use and discarding cannot destroy another operation's vertices.
  const bool discard = stack->GetAllocCount() == 1;
  // Either path gives WriteQuads room for the same number of vertices. The heap block is handed to
  // UploadVertices afterwards and is not touched here again.
  ParVertex* out = direct ? static_cast<ParVertex*>(vertices.Lock(0, vertexCount, discard ? 1 : 0))
                          : static_cast<ParVertex*>(QTK::Alloc(sizeof(ParVertex) * vertexCount));
  if (!out) {
    vertices.Free();
    count = 0;
    return;
  }
  WriteQuads(out, objectWorld, order);
  if (direct)
    vertices.Unlock();
  else
    BufferUpload::UploadVertices(&vertices, out, false);
}

// Writes four vertices for each matching particle, so out must have room for 4 * count of them.
void ParRenderObj::ParRenderOp::WriteQuads(ParVertex* out, const QTK::Matrix4F& objectWorld,
                                          const ParRenderer::SortPair* order) const {
  if (!system || count == 0) return;
  const std::vector<Particle>& particles = system->GetParticles();
  const int k = system->GetBufferIndex();
  // Atlas cells of each emitter of the group.
  const int behaviours = system->GetBehaviorCount();
  std::vector<std::pair<i32, i32>> cells(size_t(behaviours), {5000, 5000});
  for (int i = 0; i < behaviours; ++i) {
    const Particles::Behavior* b = system->GetBehavior(i);
    const Particles::EmitterRenderInfo* info = b ? b->GetRenderInfo() : nullptr;
    if (!info) continue;
    // The full texture spans 5000 units. Four frames across give cells of 1250, so frame 2 runs
    // from 2500 to 3750. The lower bound of 1 avoids dividing by zero.
    cells[size_t(i)] = {5000 / std::max(info->framesX, 1), 5000 / std::max(info->framesY, 1)};
  }
  StepCamera previous{}, current{};
  if (oriented) {
    QTK::Matrix4F v1, v2;
    Particles::GetStepViewMatrices(v1, v2);
    QTK::Matrix4F toLocal;
    const bool haveInverse = QTK::Inverse(objectWorld, toLocal);
    // Camera vectors must be in the same space as the particles: world-space systems keep them as
    // they are, others take them to local space when the matrix can be inverted.
    const QTK::Matrix4F* local = !worldSpace && haveInverse ? &toLocal : nullptr;
    previous = CameraOf(v1, local);
    current = CameraOf(v2, local);
  }

  ParVertex* v = out;
  const size_t total = particles.size();
  for (size_t j = 0; j < total; ++j) {
    // The sorted pairs cover the whole system, not one operation, so indexing comes before the
    // filter and each operation keeps the depth order among its own particles.
    const Particle& p = particles[order ? size_t(order[j].index) : j];
    if (!Belongs(p)) continue;
    const ParticleState& sp = p.state[1 - k];
    const ParticleState& sc = p.state[k];
    // A particle whose emitter index is out of range gets the whole texture as its cell.
    const auto [du, dv] = p.emitterIndex >= 0 && p.emitterIndex < behaviours ? cells[size_t(p.emitterIndex)]
                                                                             : std::pair<i32, i32>{5000, 5000};
    const i16 u0 = i16(p.frameX * du), u1 = i16((p.frameX + 1) * du);
    const i16 v0 = i16(p.frameY * dv), v1 = i16((p.frameY + 1) * dv);
    const u32 prevAlpha = sp.color >> 24;
    if (!oriented) {
      // Angles are cut to whole degrees, so 30.9 turns the quad by 30.
      const i32 aP = QTK::SaturatingTrunc(double(sp.angle));
      const i32 aC = QTK::SaturatingTrunc(double(sc.angle));
      float sinP, cosP;
      QTK::SinCosDegF(aP, sinP, cosP);
      // Size and rotation are packed together as a cosine and a sine part, times 200. Size 2 at 0
      // degrees gives 400 and 0.
      i16 wc[2] = {Trunc16(sp.size * cosP * 200.0f), Trunc16(sp.size * sinP * 200.0f)};
      i16 tc[2] = {wc[0], wc[1]};
      // The current pair is computed anew only when the size or the whole-degree angle differs
      // from the previous state; otherwise the copy is already right.
      if (aC != aP || sc.size != sp.size) {
        float sinC, cosC;
        QTK::SinCosDegF(aC, sinC, cosC);
        tc[0] = Trunc16(sc.size * cosC * 200.0f);
        tc[1] = Trunc16(sc.size * sinC * 200.0f);
      }
      i16 q0[3], q1[3];
      QuantizePoint(q0, sp.pos, centre, halfExtent);
      QuantizePoint(q1, sc.pos, centre, halfExtent);
      const i16 us[4] = {u0, u1, u1, u0};
      const i16 vs[4] = {v1, v1, v0, v0};
      // All four vertices hold the same centre, and this code tells the corners apart: red marks
      // the u1 side and green the v0 side. The top byte is left free for the previous alpha, so
      // alpha 0x80 at the second corner gives 0x80FF0000.
      const u32 codes[4] = {0x000000u, 0xFF0000u, 0xFFFF00u, 0x00FF00u};
      for (int c = 0; c < 4; ++c, ++v) {
        *v = ParVertex{{q0[0], q0[1], q0[2], wc[0]}, {q1[0], q1[1], q1[2], wc[1]}, sc.color,
                       {us[c], vs[c], tc[0], tc[1]}, prevAlpha << 24 | codes[c]};
      }
    } else {
      Quad a, b;
      OrientedQuads(p, k, previous, current, a, b);
      const float axis[3] = {sp.axis.x, sp.axis.y, sp.axis.z};
      // The axis fills the second colour, so the previous alpha moves to the last texture
      // coordinate field for these quads.
      const u32 packedAxis = PackNormal(axis);
      // The corners go around the quad, as the index pattern 0, 1, 2 and 0, 2, 3 requires. A
      // crossed order would fold the two triangles.
      const Vector3F steps[4][2] = {{{}, {}}, {a.e1, b.e1}, {a.e1 + a.e2, b.e1 + b.e2}, {a.e2, b.e2}};
      const i16 us[4] = {u1, u0, u0, u1};
      const i16 vs[4] = {v1, v1, v0, v0};
      for (int c = 0; c < 4; ++c, ++v) {
        i16 q0[3], q1[3];
        QuantizePoint(q0, a.corner + steps[c][0], centre, halfExtent);
        QuantizePoint(q1, b.corner + steps[c][1], centre, halfExtent);
        *v = ParVertex{{q0[0], q0[1], q0[2], 5000}, {q1[0], q1[1], q1[2], 5000}, sc.color,
                       {us[c], vs[c], 0, i16(prevAlpha)}, packedAxis};
      }
    }
  }
}

void ParRenderObj::SortParticles() {
  ParRenderer* renderer = ParRenderer::Get();
  if (!system || !renderer) return;
  std::vector<Particles::Particle>& particles = system->GetParticles();
  ParRenderer::SortPair* pairs = renderer->SortBuffer(particles.size());
  const QTK::Plane4F& plane = renderer->GetNearPlane();
  for (size_t i = 0; i < particles.size(); ++i) {
    const Vector3F& p = particles[i].state[0].pos;
    // The plane's d is left out because it adds the same amount to each key and cannot change the
    // order.
    pairs[i] = {plane.a * p.x + plane.b * p.y + plane.c * p.z, i32(i)};
  }
  // Larger keys come first. Equal keys fall back to the index, since std::sort is not stable and
  // ties could otherwise change places between frames and flicker.
  std::sort(pairs, pairs + particles.size(), [](const ParRenderer::SortPair& x, const ParRenderer::SortPair& y) {
    return x.key != y.key ? x.key > y.key : x.index < y.index;
  });
}

// Refreshes the matrix first because each operation measures its box with it, then sorts once for
// all operations. Without a system it returns before marking the object filled.
void ParRenderObj::FillVertices() {
  UpdateWorldMatrix();
  if (!system) return;
  if (sorted) SortParticles();
  ParRenderer* renderer = ParRenderer::Get();
  // The request for 0 fetches the pairs SortParticles has just written without resizing the
  // buffer.
  const ParRenderer::SortPair* order = sorted && renderer ? renderer->SortBuffer(0) : nullptr;
  for (i32 i = 0; i < opCount; ++i) {
    ParRenderOp* op = ops[size_t(i)];
    op->WriteVertices(m_world, order);
    if (i == 0) {
      localBox[0] = op->boxMin.x, localBox[1] = op->boxMin.y, localBox[2] = op->boxMin.z;
      localBox[3] = op->boxMax.x, localBox[4] = op->boxMax.y, localBox[5] = op->boxMax.z;
    } else {
      localBox[0] = std::min(localBox[0], op->boxMin.x);
      localBox[1] = std::min(localBox[1], op->boxMin.y);
      localBox[2] = std::min(localBox[2], op->boxMin.z);
      localBox[3] = std::max(localBox[3], op->boxMax.x);
      localBox[4] = std::max(localBox[4], op->boxMax.y);
      localBox[5] = std::max(localBox[5], op->boxMax.z);
    }
  }
  const Vector3F lo{localBox[0], localBox[1], localBox[2]}, hi{localBox[3], localBox[4], localBox[5]};
  const Vector3F c = (lo + hi) * 0.5f;
  localSphere[0] = c.x, localSphere[1] = c.y, localSphere[2] = c.z;
  // The distance from the centre to a corner makes the sphere enclose the whole merged box.
  localSphere[3] = QTK::Length3(hi - c);
  // UpdateAllObjects compares this time with the system's clock to decide whether the vertices are
  // stale.
  fillTimeMs = system->GetTime();
  fillPrevTimeMs = system->GetPrevTime();
  filled = true;
}

}  // namespace VNX
