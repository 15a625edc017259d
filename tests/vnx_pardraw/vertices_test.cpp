// The vertex writer on the recording back-end: hand-made particles give the
// packed vertices computed by hand for both kinds of quad.
#include "pardraw_support.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/particles/parFacing.h"

using namespace ParDrawTest;

namespace {

// Checks the packed vertex format number by number. Each test places particles in a system, calls
// FillVertices directly, without a frame or budget pass, and compares the vertices read back from
// the operation with integers worked out by hand. Positions are stored relative to the operation's
// box, as (position - centre) / half extent x 32767; camera-facing sizes are scaled by 200 and
// texture coordinates by 5000. Camera-facing quads leave their corners to the shader, while
// oriented quads carry finished corner positions for the previous and the current state.
struct Expected {
  i16 pos0[4], pos1[4];
  u32 color0;
  i16 tex[4];
  u32 color1;
};

void ExpectVertex(const VNX::ParVertex& v, const Expected& e, int index) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.pos0[i], e.pos0[i]) << "vertex " << index << " pos0[" << i << "]";
    EXPECT_EQ(v.pos1[i], e.pos1[i]) << "vertex " << index << " pos1[" << i << "]";
    EXPECT_EQ(v.tex[i], e.tex[i]) << "vertex " << index << " tex[" << i << "]";
  }
  EXPECT_EQ(v.color0, e.color0) << "vertex " << index;
  EXPECT_EQ(v.color1, e.color1) << "vertex " << index << std::hex << " " << v.color1;
}

class VertexWriter : public Fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(Open(false)); }
  // One system with one additive emitter (2 x 2 atlas) and the particles given.
  VNX::ParRenderObj& One(const std::vector<Particle>& particles, const std::string& extra = "") {
    // With a 2 x 2 atlas each cell covers 5000 / 2 = 2500 units of packed texture coordinates.
    Load("one", Emitter(Value("shader", "add") + Value("tex-frames-x", "2") + Value("tex-frames-y", "2") + extra));
    VNX::ParRenderObj& o = Make("one");
    o.GetSystem()->GetParticles() = particles;
    o.FillVertices();
    return o;
  }
};

}  // namespace

TEST_F(VertexWriter, CameraFacingQuadInAtlasCell) {
  // k = 0 before any step: state 0 is the current state, state 1 the previous.
  Particle p = MakeParticle({1.5f, 2, 3}, 1.0f, 0x80FF0000u);
  p.state[1].pos = {1, 2, 3};
  p.state[1].color = 0x40FF0000u;
  p.state[1].angle = 90.0f;  // previous: cos 0, sin 1
  p.frameX = 1;
  p.frameY = 0;
  VNX::ParRenderObj& o = One({p});
  ASSERT_EQ(o.GetAllOpCount(), 2);
  VNX::ParRenderObj::ParRenderOp& op = *o.GetAllOp(0);
  ASSERT_EQ(op.count, 1);
  // The particle has no face flags, so it goes to the camera-facing operation and the oriented one
  // stays empty.
  EXPECT_EQ(o.GetAllOp(1)->count, 0);
  // Box (1, 2, 3)-(1.5, 2, 3) grown by 0.75 x 1 + 1: centre (1.25, 2, 3), half
  // extent (2, 1.75, 1.75); x -0.25 x 32767 / 2 = -4095.875 rounds to -4096.
  EXPECT_FLOAT_EQ(op.centre.x, 1.25f);
  EXPECT_FLOAT_EQ(op.halfExtent.x, 2.0f);
  EXPECT_FLOAT_EQ(op.halfExtent.y, 1.75f);
  // pos0 and pos1 hold the previous and the current position; their fourth values are the previous
  // size x cosine and size x sine, here 0 and 200. tex[2] and tex[3] hold the same pair for the
  // current angle 0: 200 and 0. color1 carries the previous alpha 0x40, and its red and green
  // bytes mark the corner.
  const std::vector<VNX::ParVertex> v = Vertices(op);
  ASSERT_EQ(v.size(), 4u);
  // Cell (1, 0) of 2 x 2: U 2500..5000, V 0..2500.
  const Expected e[4] = {
      {{-4096, 0, 0, 0}, {4096, 0, 0, 200}, 0x80FF0000u, {2500, 2500, 200, 0}, 0x40000000u},
      {{-4096, 0, 0, 0}, {4096, 0, 0, 200}, 0x80FF0000u, {5000, 2500, 200, 0}, 0x40FF0000u},
      {{-4096, 0, 0, 0}, {4096, 0, 0, 200}, 0x80FF0000u, {5000, 0, 200, 0}, 0x40FFFF00u},
      {{-4096, 0, 0, 0}, {4096, 0, 0, 200}, 0x80FF0000u, {2500, 0, 200, 0}, 0x4000FF00u},
  };
  for (int i = 0; i < 4; ++i) ExpectVertex(v[size_t(i)], e[i], i);
}

TEST_F(VertexWriter, AngleZeroGivesAnExactZeroSine) {
  Particle p = MakeParticle({0, 0, 0}, 0.37f, 0xFFFFFFFFu);
  VNX::ParRenderObj& o = One({p});
  const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(0));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].pos0[3], 74);  // 0.37 x 200 truncated
  // Even a tiny remainder in the sine would turn an unrotated sprite slightly, so 0 is required
  // for both states.
  EXPECT_EQ(v[0].pos1[3], 0);
  EXPECT_EQ(v[0].tex[3], 0);
}

TEST_F(VertexWriter, AnglesAreTruncatedAndReducedToWholeDegrees) {
  // All three angles below must end up at 359: 359.9 loses its fraction, and -1 gains a full turn
  // of 360.
  float s = 0, c = 0;
  QTK::SinCosDegF(359, s, c);
  // Size 2 and scale 200 give 400 x cos 359 = 399.9, cut to 399, and 400 x sin 359 = -6.98, cut
  // toward zero to -6.
  const i16 wantCos = i16(QTK::SaturatingTrunc(double(2.0f * c * 200.0f)));
  const i16 wantSin = i16(QTK::SaturatingTrunc(double(2.0f * s * 200.0f)));
  // Guards the test itself: with a sine of 0, an angle wrongly reduced to 0 could not be told
  // apart by this value.
  ASSERT_NE(wantSin, 0);
  for (float angle : {359.9f, -1.0f, 359.0f}) {
    Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xFFFFFFFFu);
    // Both states get the angle, since pos0 and pos1 carry the previous rotation and tex the
    // current one.
    for (auto& st : p.state) st.angle = angle;
    VNX::ParRenderObj& o = One({p});
    const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(0));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].pos0[3], wantCos) << angle;
    EXPECT_EQ(v[0].pos1[3], wantSin) << angle;
    EXPECT_EQ(v[0].tex[2], wantCos) << angle;
    EXPECT_EQ(v[0].tex[3], wantSin) << angle;
    // Destroys this pass's object before the effect of the same name is loaded again; `o` is
    // invalid from here on.
    objects.clear();
  }
}

TEST_F(VertexWriter, OrientedQuadAboutItsAxis) {
  Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xC0102030u);
  // Differs from the current alpha 0xC0, so the expected tex[3] of 0x7F shows that the previous
  // alpha is stored there.
  p.state[1].color = 0x7F102030u;
  p.faceFlags = VNX::Particles::kFaceAxis;
  VNX::ParRenderObj& o = One({p});
  VNX::ParRenderObj::ParRenderOp& op = *o.GetAllOp(1);
  EXPECT_EQ(o.GetAllOp(0)->count, 0);
  ASSERT_EQ(op.count, 1);
  // Edges (2, 0, 0) and (0, 2, 0) from r = (1, 0, 0), u = a x r; half extent
  // 0.75 x 2 + 1 = 2.5: a corner at 1 quantises to 32767 / 2.5 = 13106.8.
  const std::vector<VNX::ParVertex> v = Vertices(op);
  ASSERT_EQ(v.size(), 4u);
  // Each component is packed as (value + 1) x 127.5, with x in the red byte and z in the blue: 0
  // becomes 0x80 and 1 becomes 0xFF.
  const u32 axis = 0x8080FFu;  // (0, 0, 1) packed: 127.5 rounds to even 128
  // The particle uses atlas cell (0, 0), and U runs from 2500 down to 0 along the first edge, the
  // reverse of the camera-facing quad. Both positions match because only the alpha differs between
  // the states.
  const Expected e[4] = {
      {{-13107, -13107, 0, 5000}, {-13107, -13107, 0, 5000}, 0xC0102030u, {2500, 2500, 0, 0x7F}, axis},
      {{13107, -13107, 0, 5000}, {13107, -13107, 0, 5000}, 0xC0102030u, {0, 2500, 0, 0x7F}, axis},
      {{13107, 13107, 0, 5000}, {13107, 13107, 0, 5000}, 0xC0102030u, {0, 0, 0, 0x7F}, axis},
      {{-13107, 13107, 0, 5000}, {-13107, 13107, 0, 5000}, 0xC0102030u, {2500, 0, 0, 0x7F}, axis},
  };
  for (int i = 0; i < 4; ++i) ExpectVertex(v[size_t(i)], e[i], i);
}

TEST_F(VertexWriter, PositiveAngleTurnsTheFirstEdgeTowardY) {
  Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xFFFFFFFFu);
  for (auto& st : p.state) st.angle = 90.0f;
  p.faceFlags = VNX::Particles::kFaceAxis;
  VNX::ParRenderObj& o = One({p});
  const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(1));
  ASSERT_EQ(v.size(), 4u);
  // e1 = (0, 2, 0), e2 = (-2, 0, 0): the corners start at (1, -1) and go
  // through (1, 1), (-1, 1), (-1, -1).
  const i16 q = 13107;
  // At angle 0 the corners start at (-1, -1); a quarter turn moves each one on by one place in the
  // same circuit.
  const i16 want[4][2] = {{q, -q}, {q, q}, {-q, q}, {-q, -q}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[size_t(i)].pos1[0], want[i][0]) << i;
    EXPECT_EQ(v[size_t(i)].pos1[1], want[i][1]) << i;
  }
}

TEST_F(VertexWriter, NearlyVerticalAxesTakeTheXAxisAsFirstEdge) {
  // The second axis is slightly short of vertical and points down, so the rule must hold for both
  // signs and not just for an exact z axis.
  for (const Vector3F axis : {Vector3F{0, 0, 1}, Vector3F{0, 0, -0.995f}}) {
    Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xFFFFFFFFu);
    for (auto& st : p.state) st.axis = axis;
    p.faceFlags = VNX::Particles::kFaceAxis;
    VNX::ParRenderObj& o = One({p});
    const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(1));
    ASSERT_EQ(v.size(), 4u);
    // e1 = (2, 0, 0): vertex 1 - vertex 0 is 2 along x only.
    EXPECT_EQ(v[0].pos1[0], -13107) << axis.z;
    EXPECT_EQ(v[1].pos1[0], 13107) << axis.z;
    // Compared with vertex 0 and not with a fixed number, because the second edge is axis x first
    // edge and changes sign with the axis.
    EXPECT_EQ(v[1].pos1[1], v[0].pos1[1]) << axis.z;
    objects.clear();
  }
}

// MakeParticle sets no velocity, so there is no direction to normalise. The writer must yield zero
// edges, which put all four corners on the particle's centre, and not invalid numbers.
TEST_F(VertexWriter, ZeroVelocityAlongMovementGivesZeroEdges) {
  Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xFFFFFFFFu);
  p.faceFlags = VNX::Particles::kFaceAlongVelocity;
  VNX::ParRenderObj& o = One({p});
  const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(1));
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(v[size_t(i)].pos0[c], 0) << i;
      EXPECT_EQ(v[size_t(i)].pos1[c], 0) << i;
    }
}

TEST_F(VertexWriter, MovingParticleIsLaidAlongItsVelocity) {
  // Velocity along x, camera looking along +z (identity step views): e2 = d =
  // (1, 0, 0), e1 = normalise(d x F) = (0, -1, 0), both times the size 2.
  Particle p = MakeParticle({0, 0, 0}, 2.0f, 0xFFFFFFFFu);
  // The length 3 must not show up in the result: the direction is normalised, and the particle's
  // size alone sets the edge length.
  for (auto& st : p.state) st.vel = {3, 0, 0};
  p.faceFlags = VNX::Particles::kFaceAlongVelocity;
  VNX::ParRenderObj& o = One({p});
  const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(1));
  ASSERT_EQ(v.size(), 4u);
  const i16 q = 13107;
  // Corner 0 = -(e1 + e2) / 2 = (-1, 1); then + e1 = (-1, -1).
  EXPECT_EQ(v[0].pos1[0], -q);
  EXPECT_EQ(v[0].pos1[1], q);
  EXPECT_EQ(v[1].pos1[0], -q);
  EXPECT_EQ(v[1].pos1[1], -q);
  // Corner 3 is corner 0 + e2 = (-1, 1) + (2, 0) = (1, 1).
  EXPECT_EQ(v[3].pos1[0], q);
  EXPECT_EQ(v[3].pos1[1], q);
}

TEST_F(VertexWriter, WorldSpaceBoxMovesIntoLocalSpace) {
  // Size 0 leaves just the constant margin of 1, so the box spans x 9 to 11 in the world and -1 to
  // 1 once the object's position 10 is taken off.
  Particle p = MakeParticle({10, 0, 0}, 0.0f, 0xFFFFFFFFu);
  Load("world", Emitter(Value("shader", "add") + Value("global", "1")));
  VNX::ParRenderObj& o = Make("world");
  // Has to be set before FillVertices, which uses the transform to bring the box into local space.
  o.m_transform.position = {10, 0, 0};
  o.GetSystem()->GetParticles() = {p};
  o.FillVertices();
  const VNX::ParRenderObj::ParRenderOp& op = *o.GetAllOp(0);
  // Quantised around the world position, bounded around the object's origin.
  EXPECT_FLOAT_EQ(op.centre.x, 10.0f);
  EXPECT_FLOAT_EQ(op.boxMin.x, -1.0f);
  EXPECT_FLOAT_EQ(op.boxMax.x, 1.0f);
  EXPECT_FLOAT_EQ(o.GetLocalSphere()[0], 0.0f);
}

TEST_F(VertexWriter, BlendedSystemsAreWrittenFarthestFirst) {
  Load("sorted", Emitter(Value("shader", "blend")));
  VNX::ParRenderObj& o = Make("sorted");
  ASSERT_TRUE(o.IsSorted());
  // This plane makes a particle's distance equal to its z, so the sort order can be read straight
  // from the positions.
  renderer->SetBuildView(QTK::Plane4F{0, 0, 1, 0}, QTK::Matrix4F::Identity());
  std::vector<Particle>& ps = o.GetSystem()->GetParticles();
  // Placed in the order 1, 3, 2, so neither keeping nor reversing the list gives the right result.
  // The low colour byte repeats z and identifies each particle in the output.
  ps = {MakeParticle({0, 0, 1}, 1, 0xFF000001u), MakeParticle({0, 0, 3}, 1, 0xFF000003u),
        MakeParticle({0, 0, 2}, 1, 0xFF000002u)};
  o.FillVertices();
  const std::vector<VNX::ParVertex> v = Vertices(*o.GetAllOp(0));
  ASSERT_EQ(v.size(), 12u);
  // A particle's four vertices follow one another, so vertices 0, 4 and 8 are the first of each
  // quad.
  EXPECT_EQ(v[0].color0, 0xFF000003u);
  EXPECT_EQ(v[4].color0, 0xFF000002u);
  EXPECT_EQ(v[8].color0, 0xFF000001u);
}
