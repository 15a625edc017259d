// The playing side of the model runtime: model instances over a model's
// skeleton, controls that play an animation's tracks on one (start time,
// speed, weight, loop count), the model clock, local poses (translation,
// rotation, scale per bone) sampled from the controls blended by weight, and
// world poses (one row-vector 4x4 matrix per bone). Tracks drive the bones
// of their node's name; a bone without a track keeps its rest transform.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/model/Model.h"

namespace Platform::Model {

struct BoneTransform {
  float translation[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};  // unit quaternion x, y, z, w
  float scale[3] = {1, 1, 1};
};

// The row-vector matrix of scale, then rotation, then translation.
void ComposeTransform(const BoneTransform& t, float out[16]);
// out = a x b (row-vector 4x4 matrices, row after row). `out` may be neither.
void MultiplyMatrices(const float a[16], const float b[16], float out[16]);

class LocalPose {
 public:
  explicit LocalPose(uint32_t bones) : m_bones(bones) {}
  uint32_t BoneCount() const { return uint32_t(m_bones.size()); }
  BoneTransform& Bone(uint32_t b) { return m_bones[b]; }
  const BoneTransform& Bone(uint32_t b) const { return m_bones[b]; }

 private:
  std::vector<BoneTransform> m_bones;
};

class WorldPose {
 public:
  explicit WorldPose(uint32_t bones) : m_matrices(size_t(bones) * 16, 0.0f) {
    for (uint32_t b = 0; b < bones; ++b)
      for (int k = 0; k < 4; ++k) m_matrices[size_t(b) * 16 + size_t(k) * 5] = 1.0f;
  }
  uint32_t BoneCount() const { return uint32_t(m_matrices.size() / 16); }
  const float* Matrix(uint32_t b) const { return &m_matrices[size_t(b) * 16]; }
  float* Matrix(uint32_t b) { return &m_matrices[size_t(b) * 16]; }

 private:
  std::vector<float> m_matrices;
};

// One animation playing on a model instance. Its local time moves with the
// model clock times its speed; a loop count of 0 repeats for ever, n > 0 plays
// n runs and then holds the last moment.
class Control {
 public:
  float GetWeight() const { return m_weight; }
  void SetWeight(float weight) { m_weight = weight; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float speed) { m_speed = speed; }
  int32_t GetLoopCount() const { return m_loops; }
  void SetLoopCount(int32_t loops) { m_loops = loops < 0 ? 0 : loops; }
  double GetLocalTime() const { return m_localTime; }
  // The moment of the animation sampled: the local time wrapped into one run,
  // or held at the end once the loops are played (at 0 before the start).
  double GetSampleTime() const;
  const Animation& GetAnimation() const { return *m_animation; }

 private:
  friend class ModelInstance;
  const Animation* m_animation = nullptr;
  std::vector<int32_t> m_tracks;  // per bone: translation, rotation, scale track (-1 none)
  double m_localTime = 0, m_lastClock = 0;
  float m_speed = 1, m_weight = 1;
  int32_t m_loops = 1;
};

// The track group of an animation for a model: 0 when the animation's model
// is named `model` (compared without regard to ASCII case), else -1.
int32_t FindTrackGroup(const Animation& animation, const std::string& model);

class ModelInstance {
 public:
  // The skeleton stays the caller's and must outlive the instance.
  ModelInstance(std::string name, const std::vector<Bone>& skeleton);
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;
  ~ModelInstance();

  const std::string& GetName() const { return m_name; }
  uint32_t GetBoneCount() const { return uint32_t(m_skeleton->size()); }
  const std::vector<Bone>& GetSkeleton() const { return *m_skeleton; }

  // Plays the animation from `startSeconds` of the model clock, its tracks
  // bound to the bones by name; the animation must outlive the control.
  // Weight 1, speed 1, one run.
  Control* Play(const Animation& animation, double startSeconds);
  // Ends the control (null is ignored).
  void Free(Control* control);
  uint32_t GetControlCount() const { return uint32_t(m_controls.size()); }
  // Moves the clock: every control's local time advances by the step times
  // its speed.
  void SetClock(double seconds);
  double GetClock() const { return m_clock; }

  // The first `bones` bones (at most the skeleton's and both poses') sampled
  // from the controls blended by weight into `local`, then composed down the
  // hierarchy into `world`, root bones placed by `offset` (a row-vector 4x4).
  void Sample(uint32_t bones, const float offset[16], LocalPose& local, WorldPose& world) const;

 private:
  std::string m_name;
  const std::vector<Bone>* m_skeleton;
  std::vector<uint32_t> m_order;  // parents before their children
  std::vector<std::unique_ptr<Control>> m_controls;
  double m_clock = 0;
};

// The palette of a mesh bound to `count` bones (`toBone`: the skeleton bone
// of each): per bound bone the columns 0, 1 and 2 of its inverse world
// matrix times its world-pose matrix, each as four floats (12 a bone). A bone
// outside the skeleton or the pose gets the identity.
void BuildPalette(const std::vector<Bone>& skeleton, const int32_t* toBone, uint32_t count, const WorldPose& world,
                  float* out);

// One track's value at `seconds` (3 or 4 floats into `out`): clamped to the
// first and last keys, STEP holding a key, LINEAR blending (rotations by
// spherical interpolation), CUBICSPLINE by its Hermite tangents.
void SampleTrack(const Track& track, double seconds, float out[4]);

}  // namespace Platform::Model
