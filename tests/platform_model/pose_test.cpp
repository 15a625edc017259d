// The playing side of the model runtime: tracks read from animation files in
// renderer axes, rest transforms taken apart, track sampling by each
// interpolation, controls with their loops, and poses blended by weight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/model/Model.h"
#include "platform/model/ModelPose.h"

namespace M = Platform::Model;

namespace {

void ExpectNear(const float* a, const float* b, int n, float tolerance = 1e-5f) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

M::Track MakeTrack(M::TrackPath path, M::Interpolation interpolation, std::vector<float> times,
                   std::vector<float> values) {
  M::Track t;
  t.node = "bone";
  t.path = path;
  t.interpolation = interpolation;
  t.times = std::move(times);
  t.values = std::move(values);
  return t;
}

}  // namespace

TEST(ModelPose, RestTransformsTakenApartComposeToTheRestMatrixInRendererAxes) {
  // A joint with translation, rotation and scale, another with a matrix
  // (a turn about glTF y and a move), under a root with a skin.
  const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
    "nodes":[{"name":"m","children":[1,2]},
      {"name":"J","translation":[1,2,3],"rotation":[0.1,0.7,0.1,0.7],"scale":[2,3,4]},
      {"name":"K","matrix":[0,0,-1,0, 0,1,0,0, 1,0,0,0, 5,6,7,1]}],
    "skins":[{"joints":[1,2]}]})";
  M::Model model;
  std::string error;
  ASSERT_EQ(M::Read(reinterpret_cast<const uint8_t*>(json.data()), json.size(), model, error), M::ReadResult::Ok)
      << error;
  ASSERT_EQ(model.skeleton.size(), 2u);
  for (const M::Bone& b : model.skeleton) {
    SCOPED_TRACE(b.name);
    M::BoneTransform t;
    std::copy(b.restTranslation, b.restTranslation + 3, t.translation);
    std::copy(b.restRotation, b.restRotation + 4, t.rotation);
    std::copy(b.restScale, b.restScale + 3, t.scale);
    float m[16];
    M::ComposeTransform(t, m);
    ExpectNear(m, b.rest, 16);
  }
  // glTF (x, y, z) is (-x, -z, y) here: the move (1, 2, 3) is (-1, -3, 2).
  ExpectNear(model.skeleton[0].restTranslation, std::vector<float>{-1, -3, 2}.data(), 3);
  ExpectNear(model.skeleton[0].restScale, std::vector<float>{2, 4, 3}.data(), 3);
}

TEST(ModelPose, SamplingByInterpolationTable) {
  using P = M::TrackPath;
  using I = M::Interpolation;
  struct Case {
    const char* what;
    M::Track track;
    double t;
    std::vector<float> expect;
  };
  const float s = std::sqrt(0.5f);
  const float s45 = std::sin(0.3926991f), c45 = std::cos(0.3926991f);
  const std::vector<Case> cases = {
      {"step holds the earlier key", MakeTrack(P::Translation, I::Step, {0, 1}, {0, 0, 0, 2, 4, 6}), 0.9, {0, 0, 0}},
      {"linear halfway", MakeTrack(P::Translation, I::Linear, {0, 1}, {0, 0, 0, 2, 4, 6}), 0.5, {1, 2, 3}},
      {"before the first key", MakeTrack(P::Scale, I::Linear, {1, 2}, {1, 1, 1, 3, 3, 3}), 0.0, {1, 1, 1}},
      {"after the last key", MakeTrack(P::Scale, I::Linear, {1, 2}, {1, 1, 1, 3, 3, 3}), 7.0, {3, 3, 3}},
      {"one key", MakeTrack(P::Translation, I::Linear, {0.5f}, {4, 5, 6}), 3.0, {4, 5, 6}},
      {"rotation by spherical interpolation", MakeTrack(P::Rotation, I::Linear, {0, 1}, {0, 0, 0, 1, s, 0, 0, s}), 0.5,
       {s45, 0, 0, c45}},
      {"rotation the shorter way", MakeTrack(P::Rotation, I::Linear, {0, 1}, {0, 0, 0, 1, -s, 0, 0, -s}), 0.5,
       {s45, 0, 0, c45}},
      // Cubic spline keys: in-tangent, value, out-tangent.
      {"spline with flat tangents halfway",
       MakeTrack(P::Translation, I::CubicSpline, {0, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0}), 1.0,
       {4, 0, 0}},
      // p(a) = h00 v0 + h10 d m0 + h01 v1 + h11 d m1 with d = 2, a = 0.5, m0 = 1.
      {"spline with an out-tangent",
       MakeTrack(P::Translation, I::CubicSpline, {0, 2}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0}), 1.0,
       {4.25f, 0, 0}},
  };
  for (const Case& c : cases) {
    float out[4] = {9, 9, 9, 9};
    M::SampleTrack(c.track, c.t, out);
    SCOPED_TRACE(c.what);
    ExpectNear(out, c.expect.data(), int(c.expect.size()));
  }
}

TEST(ModelPose, TracksOfAnAnimationFileArriveInRendererAxesOnTheirModel) {
  M::WriteModel w;
  w.name = "Figure";
  w.bones = {{"Hip", -1, {0, 0, 0}}, {"Knee", 0, {0, 0, 1}}};
  const float s = std::sqrt(0.5f);
  M::WriteTrack turn;
  turn.bone = 1;
  turn.path = M::TrackPath::Rotation;
  turn.times = {0, 1};
  turn.values = {0, 0, 0, 1, s, 0, 0, s};
  M::WriteTrack move;
  move.bone = 0;
  move.path = M::TrackPath::Translation;
  move.interpolation = M::Interpolation::Step;
  move.times = {0, 0.5f, 2};
  move.values = {0, 0, 0, 1, 2, 3, 4, 5, 6};
  w.trackAnimations = {{"walk", {turn, move}}};
  const std::vector<uint8_t> bytes = M::WriteGlb(w);
  std::vector<M::Animation> anims;
  std::string error;
  ASSERT_EQ(M::ReadAnimations(bytes.data(), bytes.size(), anims, error), M::ReadResult::Ok) << error;
  ASSERT_EQ(anims.size(), 1u);
  const M::Animation& a = anims[0];
  EXPECT_EQ(a.model, "Figure");
  EXPECT_DOUBLE_EQ(a.duration, 2.0);
  ASSERT_EQ(a.tracks.size(), 2u);
  EXPECT_EQ(a.tracks[0].node, "knee");
  EXPECT_EQ(a.tracks[0].path, M::TrackPath::Rotation);
  ExpectNear(a.tracks[0].values.data() + 4, std::vector<float>{s, 0, 0, s}.data(), 4);
  EXPECT_EQ(a.tracks[1].node, "hip");
  EXPECT_EQ(a.tracks[1].interpolation, M::Interpolation::Step);
  ExpectNear(a.tracks[1].values.data(), move.values.data(), 9);
  EXPECT_EQ(M::FindTrackGroup(a, "FIGURE"), 0);
  EXPECT_EQ(M::FindTrackGroup(a, "figures"), -1);
}

TEST(ModelPose, ControlsLoopOrHoldAndBlendByWeightDownTheHierarchy) {
  std::vector<M::Bone> skeleton(2);
  skeleton[0].name = "hip";
  skeleton[1].name = "knee";
  skeleton[1].parent = 0;
  skeleton[1].restTranslation[2] = 1;  // the knee one unit above the hip
  M::Animation up, side;
  up.duration = side.duration = 2.0;
  up.tracks = {MakeTrack(M::TrackPath::Translation, M::Interpolation::Linear, {0, 2}, {0, 0, 0, 0, 0, 4})};
  side.tracks = {MakeTrack(M::TrackPath::Translation, M::Interpolation::Linear, {0, 2}, {0, 0, 0, 4, 0, 0})};
  up.tracks[0].node = side.tracks[0].node = "hip";
  M::ModelInstance instance("figure", skeleton);
  EXPECT_EQ(instance.GetBoneCount(), 2u);

  // Started at 1 s: local time 0 there; once loops end at the last moment,
  // for ever wraps; a speed of 2 doubles the steps from then on.
  M::Control* c = instance.Play(up, 1.0);
  instance.SetClock(2.0);
  EXPECT_DOUBLE_EQ(c->GetSampleTime(), 1.0);
  instance.SetClock(4.5);
  EXPECT_DOUBLE_EQ(c->GetSampleTime(), 2.0);  // one run, held
  c->SetLoopCount(0);
  EXPECT_DOUBLE_EQ(c->GetSampleTime(), 1.5);
  c->SetSpeed(2);
  instance.SetClock(4.75);
  EXPECT_DOUBLE_EQ(c->GetLocalTime(), 4.0);
  EXPECT_DOUBLE_EQ(c->GetSampleTime(), 0.0);

  // Two controls of half weight each at 1 s into both: the hip halfway
  // between (0, 0, 2) and (2, 0, 0); the knee follows one unit above it.
  instance.Free(c);
  instance.SetClock(0);
  M::Control* a = instance.Play(up, 0);
  M::Control* b = instance.Play(side, 0);
  a->SetWeight(0.5f);
  b->SetWeight(0.5f);
  instance.SetClock(1.0);
  M::LocalPose local(128);
  M::WorldPose world(2);
  const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  instance.Sample(2, offset, local, world);
  ExpectNear(local.Bone(0).translation, std::vector<float>{1, 0, 1}.data(), 3);
  ExpectNear(world.Matrix(0) + 12, std::vector<float>{1, 0, 11, 1}.data(), 4);
  ExpectNear(world.Matrix(1) + 12, std::vector<float>{1, 0, 12, 1}.data(), 4);
  // Weight 0 leaves the other alone; no control with weight: the rest pose.
  a->SetWeight(0);
  instance.Sample(2, offset, local, world);
  ExpectNear(local.Bone(0).translation, std::vector<float>{2, 0, 0}.data(), 3);
  b->SetWeight(0);
  instance.Sample(2, offset, local, world);
  ExpectNear(local.Bone(0).translation, std::vector<float>{0, 0, 0}.data(), 3);
  EXPECT_EQ(instance.GetControlCount(), 2u);
  instance.Free(a);
  instance.Free(b);
  instance.Free(nullptr);
  EXPECT_EQ(instance.GetControlCount(), 0u);
}
