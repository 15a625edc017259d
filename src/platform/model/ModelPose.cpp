/*
 * Poses a skeleton from playing animations and turns the pose into skinning matrices. An instance
 * holds a clock and the controls started on it; moving the clock advances each control's local
 * time, which is wrapped or clamped to a sample time. Sampling blends the tracks of the weighted
 * controls bone by bone into local transforms, then chains these through the parents into world
 * matrices. The palette step joins the world matrices with the inverse binds. Set the clock first,
 * then sample, then build the palette. Skeletons and animations are held by pointer, so they must
 * outlive the instance and its controls.
 */
#include "platform/model/ModelPose.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Platform::Model {

namespace {

// Compares byte by byte without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A zero quaternion has no direction to keep and becomes the identity rotation, which also avoids
// dividing by zero.
void Normalise(float q[4]) {
  const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (l > 0) {
    for (int k = 0; k < 4; ++k) q[k] /= l;
  } else {
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
  }
}

// Weights both ends by sines of the angle between them. For unit quaternions with d = 0.7071 the
// angle is 45 degrees, so t = 0.5 gives both weights 0.3827 / 0.7071 = 0.541.
void Slerp(const float* a, const float* b, float t, float out[4]) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float s = 1;
  if (d < 0) {  // the shorter way round
    d = -d;
    s = -1;
  }
  float wa = 1 - t, wb = t;
  // Near d = 1 the sine goes to zero and the division would blow up, so almost equal rotations
  // keep the linear weights; normalising afterwards restores the unit length.
  if (d < 0.9995f) {
    const float angle = std::acos(std::min(d, 1.0f));
    const float sine = std::sin(angle);
    wa = std::sin((1 - t) * angle) / sine;
    wb = std::sin(t * angle) / sine;
  }
  for (int k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * s * b[k];
  Normalise(out);
}

}  // namespace

// Scale applies first, then rotation, then translation. A quarter turn about z (z = w = 0.7071)
// with x scale 2 makes the first row 0, 2, 0: the x axis lands on y at double length. The rotation
// must be of unit length.
void ComposeTransform(const BoneTransform& t, float out[16]) {
  const float x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
  // Rows of the row-vector rotation, each scaled by its axis' scale.
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                         {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                         {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) out[row * 4 + c] = r[row][c] * t.scale[row];
    out[row * 4 + 3] = 0;
  }
  out[12] = t.translation[0];
  out[13] = t.translation[1];
  out[14] = t.translation[2];
  out[15] = 1;
}

// With row vectors the product applies a first, then b. The result is written while the inputs are
// still being read, so out must not overlap a or b.
void MultiplyMatrices(const float a[16], const float b[16], float out[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
}

// Writes four floats for a rotation and three otherwise, leaving out[3] untouched. Key times must
// ascend for the binary search; times outside the keys hold the first or last value.
void SampleTrack(const Track& track, double seconds, float out[4]) {
  const uint32_t width = track.path == TrackPath::Rotation ? 4 : 3;
  const size_t keys = track.times.size();
  const bool cubic = track.interpolation == Interpolation::CubicSpline;
  const size_t perKey = cubic ? 3 : 1;
  // A track without keys, or with too few values for them, yields the neutral value: no
  // translation, the identity rotation or scale 1.
  if (keys == 0 || track.values.size() < keys * perKey * width) {
    const float none[4] = {0, 0, 0, 1};
    const float unit[4] = {1, 1, 1, 0};
    std::copy(track.path == TrackPath::Scale ? unit : none, (track.path == TrackPath::Scale ? unit : none) + width, out);
    return;
  }
  // The value of key k (the middle of the three of a spline).
  auto value = [&](size_t k) { return &track.values[(k * perKey + (cubic ? 1 : 0)) * width]; };
  const float t = float(seconds);
  if (keys == 1 || t <= track.times[0]) {
    std::copy(value(0), value(0) + width, out);
    return;
  }
  if (t >= track.times[keys - 1]) {
    std::copy(value(keys - 1), value(keys - 1) + width, out);
    return;
  }
  // The segment [k, k + 1] holding t.
  const size_t k = size_t(std::upper_bound(track.times.begin(), track.times.end(), t) - track.times.begin()) - 1;
  // The end checks above guarantee that key k + 1 exists. For times 0, 1, 3 and t = 2 the search
  // gives k = 1, so a = (2 - 1) / 2 = 0.5. Where two keys share a time, the later one starts the
  // segment.
  const float t0 = track.times[k], t1 = track.times[k + 1];
  const float span = t1 - t0;
  const float a = span > 0 ? (t - t0) / span : 0.0f;
  const float* v0 = value(k);
  const float* v1 = value(k + 1);
  switch (track.interpolation) {
    case Interpolation::Step: std::copy(v0, v0 + width, out); return;
    case Interpolation::Linear:
      if (width == 4) {
        Slerp(v0, v1, a, out);
      } else {
        for (uint32_t c = 0; c < width; ++c) out[c] = v0[c] + (v1[c] - v0[c]) * a;
      }
      return;
    case Interpolation::CubicSpline: {
      const float* out0 = &track.values[(k * 3 + 2) * width];  // out-tangent of k
      const float* in1 = &track.values[((k + 1) * 3) * width];  // in-tangent of k + 1
      const float a2 = a * a, a3 = a2 * a;
      // Hermite weights; tangents are per second, hence their factor span. At a = 0.5 they are
      // 0.5, 0.125, 0.5 and -0.125.
      const float h00 = 2 * a3 - 3 * a2 + 1, h10 = a3 - 2 * a2 + a, h01 = -2 * a3 + 3 * a2, h11 = a3 - a2;
      for (uint32_t c = 0; c < width; ++c)
        out[c] = h00 * v0[c] + h10 * span * out0[c] + h01 * v1[c] + h11 * span * in1[c];
      // Blending the components separately does not keep a quaternion at unit length.
      if (width == 4) Normalise(out);
      return;
    }
  }
}

// Each entry takes a vertex from bind pose to bone space and on to the posed position. Entries are
// 12 floats, so out needs count x 12.
void BuildPalette(const std::vector<Bone>& skeleton, const int32_t* toBone, uint32_t count, const WorldPose& world,
                  float* out) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (uint32_t j = 0; j < count; ++j) {
    const int32_t b = toBone[j];
    float m[16];
    const float* source = kIdentity;
    // A joint without a usable bone gets the identity, so its vertices stay in the bind pose.
    if (b >= 0 && size_t(b) < skeleton.size() && uint32_t(b) < world.BoneCount()) {
      MultiplyMatrices(skeleton[size_t(b)].inverseBind, world.Matrix(uint32_t(b)), m);
      source = m;
    }
    float* o = out + size_t(j) * 12;
    // Stores the matrix by columns and drops the fourth, which is constant for affine transforms;
    // translation ends up in o[3], o[7] and o[11].
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 4; ++r) o[c * 4 + r] = source[r * 4 + c];
  }
}

// With loops above 0 the time is clamped to the whole run, otherwise it repeats endlessly. For
// duration 2 and 3 loops, local time 5 gives 1, and from 6 on it stays at 2, so the last pose
// holds instead of jumping back to the start.
double Control::GetSampleTime() const {
  const double d = m_animation ? m_animation->duration : 0.0;
  if (!(d > 0)) return 0;
  double t = m_localTime;
  if (m_loops > 0) {
    if (t <= 0) return 0;
    if (t >= d * m_loops) return d;
  }
  t = std::fmod(t, d);
  // fmod keeps the sign of its input: an endless animation of duration 2 at -0.5 samples at 1.5.
  if (t < 0) t += d;
  return t;
}

int32_t FindTrackGroup(const Animation& animation, const std::string& model) {
  return SameName(animation.model, model) ? 0 : -1;
}

ModelInstance::ModelInstance(std::string name, const std::vector<Bone>& skeleton)
    : m_name(std::move(name)), m_skeleton(&skeleton) {
  // Parents before children, whatever order the joints came in; a parent
  // index out of range counts as none.
  const size_t n = skeleton.size();
  std::vector<uint8_t> placed(n, 0);
  m_order.reserve(n);
  // Each pass places the bones whose parent is already placed. Parents 1, 2, -1 take three passes
  // and give the order 2, 1, 0.
  for (size_t pass = 0; m_order.size() < n && pass <= n; ++pass)
    for (size_t b = 0; b < n; ++b) {
      if (placed[b]) continue;
      const int32_t p = skeleton[b].parent;
      if (p < 0 || size_t(p) >= n || placed[size_t(p)] || size_t(p) == b) {
        placed[b] = 1;
        m_order.push_back(uint32_t(b));
      }
    }
  for (size_t b = 0; b < n; ++b)  // a cycle the reader let through: roots
    if (!placed[b]) m_order.push_back(uint32_t(b));
}

ModelInstance::~ModelInstance() = default;

// The start is a time on the instance's clock: at clock 10 with start 8 the control begins 2
// seconds in. The instance owns the control; the returned pointer holds until it is freed.
Control* ModelInstance::Play(const Animation& animation, double startSeconds) {
  auto control = std::make_unique<Control>();
  control->m_animation = &animation;
  control->m_localTime = m_clock - startSeconds;
  control->m_lastClock = m_clock;
  const std::vector<Bone>& bones = *m_skeleton;
  // Three slots a bone, in the order of TrackPath; -1 means no track, and sampling then uses the
  // rest value. Names must match exactly, and a later track for the same slot replaces an earlier
  // one.
  control->m_tracks.assign(bones.size() * 3, -1);
  for (size_t t = 0; t < animation.tracks.size(); ++t) {
    const Track& track = animation.tracks[t];
    for (size_t b = 0; b < bones.size(); ++b)
      if (bones[b].name == track.node) control->m_tracks[b * 3 + size_t(track.path)] = int32_t(t);
  }
  m_controls.push_back(std::move(control));
  return m_controls.back().get();
}

void ModelInstance::Free(Control* control) {
  if (!control) return;
  auto it = std::find_if(m_controls.begin(), m_controls.end(),
                         [&](const std::unique_ptr<Control>& c) { return c.get() == control; });
  if (it != m_controls.end()) m_controls.erase(it);
}

void ModelInstance::SetClock(double seconds) {
  for (const std::unique_ptr<Control>& c : m_controls) {
    // Only the time since the control's last update is scaled, so a new speed never rescales time
    // already played. At speed 2, half a second adds one.
    c->m_localTime += (seconds - c->m_lastClock) * c->m_speed;
    c->m_lastClock = seconds;
  }
  m_clock = seconds;
}

void ModelInstance::Sample(uint32_t bones, const float offset[16], LocalPose& local, WorldPose& world) const {
  const std::vector<Bone>& skeleton = *m_skeleton;
  // The smallest of the four sizes bounds the loops below, so neither pose is indexed past its
  // end.
  bones = std::min({bones, uint32_t(skeleton.size()), local.BoneCount(), world.BoneCount()});
  struct Active {
    const Control* control;
    double time;
  };
  Active active[8];
  std::vector<Active> more;
  Active* list = active;
  size_t count = 0;
  for (const std::unique_ptr<Control>& c : m_controls) {
    if (!(c->m_weight > 0)) continue;
    if (count < 8) {
      active[count++] = {c.get(), c->GetSampleTime()};
    } else {
      // Up to eight controls need no heap memory. The ninth copies the first eight over once,
      // keeping their order.
      if (more.empty()) more.assign(active, active + 8);
      more.push_back({c.get(), c->GetSampleTime()});
      ++count;
    }
  }
  if (!more.empty()) list = more.data();

  for (uint32_t b = 0; b < bones; ++b) {
    const Bone& bone = skeleton[b];
    BoneTransform& out = local.Bone(b);
    float total = 0;
    float t[3] = {0, 0, 0}, s[3] = {0, 0, 0}, q[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
      const Control& c = *list[i].control;
      const float w = c.m_weight;
      float vt[4], vr[4], vs[4];
      const int32_t* tracks = &c.m_tracks[size_t(b) * 3];
      const std::vector<Track>& all = c.m_animation->tracks;
      if (tracks[0] >= 0) SampleTrack(all[size_t(tracks[0])], list[i].time, vt);
      else std::copy(bone.restTranslation, bone.restTranslation + 3, vt);
      if (tracks[1] >= 0) SampleTrack(all[size_t(tracks[1])], list[i].time, vr);
      else std::copy(bone.restRotation, bone.restRotation + 4, vr);
      if (tracks[2] >= 0) SampleTrack(all[size_t(tracks[2])], list[i].time, vs);
      else std::copy(bone.restScale, bone.restScale + 3, vs);
      // Quaternions on the same side as the first, so that they add up.
      const float side = q[0] * vr[0] + q[1] * vr[1] + q[2] * vr[2] + q[3] * vr[3] < 0 ? -w : w;
      for (int k = 0; k < 3; ++k) {
        t[k] += vt[k] * w;
        s[k] += vs[k] * w;
      }
      for (int k = 0; k < 4; ++k) q[k] += vr[k] * side;
      total += w;
    }
    if (total > 0) {
      for (int k = 0; k < 3; ++k) {
        out.translation[k] = t[k] / total;
        out.scale[k] = s[k] / total;
      }
      // No division by the total weight here, since normalising removes any common factor.
      // Translation and scale do need it: values 0 and 4 at weights 1 and 3 give 12 / 4 = 3.
      std::copy(q, q + 4, out.rotation);
      Normalise(out.rotation);
    } else {
      std::copy(bone.restTranslation, bone.restTranslation + 3, out.translation);
      std::copy(bone.restRotation, bone.restRotation + 4, out.rotation);
      std::copy(bone.restScale, bone.restScale + 3, out.scale);
    }
  }

  for (uint32_t b : m_order) {
    if (b >= bones) continue;
    float m[16];
    ComposeTransform(local.Bone(b), m);
    const int32_t p = skeleton[b].parent;
    // A root, or a bone whose parent lies beyond the sampled count, is placed by the offset
    // directly.
    const float* parent = p >= 0 && uint32_t(p) < bones && uint32_t(p) != b ? world.Matrix(uint32_t(p)) : offset;
    MultiplyMatrices(m, parent, world.Matrix(b));
  }
}

}  // namespace Platform::Model
