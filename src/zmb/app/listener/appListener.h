// The engine's sound listener: at most once every 40 ms of game time it places
// the 3D listener near the camera, scales the roll-off with the camera height,
// keeps the attached sounds (music, battle music, wind) playing at a loudness
// that depends on the camera height, and starts, moves and stops the sounds of
// the game objects within its hearing radius.
//
// Update runs on the game-logic thread under the global Lua lock, like the
// script functions that reach the attached sounds; set-up and StopAllSounds run
// on the main thread while no logic thread runs. The listener has no lock.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"
#include "zmb/app/listener/appListenerLinks.h"

namespace QTK {
class IIni;
}

namespace ZMB {

class Listener {
 public:
  // One object sound on one channel.
  struct ChannelRecord {
    bool active = false;
    GameObject* object = nullptr;  // null once the object was destroyed
    QTK::StringId id;
    QTK::i32 startTime = 0;
    QTK::i32 loopStart = -1;
    QTK::i32 loopEnd = -1;
  };

  struct AttachedSound {
    QTK::StringId id;
    std::string sample;       // when set, the next start plays this raw sample file once
    float height = 0.0f;      // camera height at which it is loudest
    float maxDistance = 0.0f; // height difference at which it falls silent; <= 0: none
    QTK::i32 pause = 0;       // ms between the end of one play and the next start
    QTK::i32 channel = -1;
    QTK::i32 time = 0;        // running: earliest next start; stopped: end of the fade
    bool stopped = false;
  };

  class SoundStats : public QTK::StatsSender {
   public:
    SoundStats() : QTK::StatsSender(kOrderKey) {}
    static constexpr QTK::i32 kOrderKey = 1300;
    void Update() override {}
    std::string GetStats(float, int) override { return std::string(); }

    QTK::u32 updates = 0;
    std::vector<QTK::StringId> groups;
    std::map<QTK::StringId, QTK::i32> played;
    std::map<QTK::StringId, QTK::i32> dropped;
  };

  // The fade-out of a stopped attached sound, and the spacing of updates.
  static constexpr QTK::i32 kFadeMs = 5000;
  static constexpr QTK::i32 kUpdateIntervalMs = 40;

  // Takes the channel count from the installed sound link (none without one).
  Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void Update();

  void AttachSound(QTK::StringId id, float height, float maxDistance, QTK::i32 pause);
  void StopAttachedSound(QTK::StringId id);
  void ResumeAttachedSound(QTK::StringId id);
  void PlayAttachedSound(QTK::StringId id, const std::string& sample);
  bool IsAttachedSoundPlaying(QTK::StringId id) const;
  bool IsSoundAttached(QTK::StringId id) const;
  // Stops every channel, makes every record inactive and empties the kept
  // channels; the attached sounds keep their records.
  void StopAllSounds();
  // Called when a game object is destroyed.
  void ForgetObject(GameObject* object);

  // The hearing radius as a line over the camera height through (h1, r1) and
  // (h2, r2); equal heights give a constant 50.
  void SetRadiusLine(float h1, float r1, float h2, float r2);

  // Fields (read by tests and the statistics).
  QTK::i32 lastUpdate = 0;
  bool paused = false;
  float position[3] = {0, 0, 0};
  float lookAt[3] = {0, 0, 0};
  float radius = 50.0f;
  float cameraDistance = 0.0f;
  float slope = 0.0f;
  float intercept = 50.0f;
  std::vector<ChannelRecord> channels;
  std::vector<AttachedSound> attached;
  std::vector<QTK::u32> kept;
  SoundStats stats;

 private:
  struct Candidate {
    GameObject* object;
    QTK::i32 elapsed;
  };

  void UpdateAttachedSounds(QTK::i32 now, float height);
  void StopObjectSounds();
  void CollectObjectSounds(GameObject* object, std::vector<Candidate>& candidates);
  void GetObjectSound(GameObject* object, QTK::StringId& id, QTK::i32& startTime);
  bool IsESO(GameObject* object);
  void ClearObjectSound(GameObject* object);
  QTK::StringId VoiceTypeOf(QTK::StringId id);
  AttachedSound* FindAttached(QTK::StringId id);
  const AttachedSound* FindAttached(QTK::StringId id) const;

  // Kept across updates to spare the allocations.
  std::vector<GameObject*> m_objects;
  QTK::Point m_centre{0, 0, 0};
  // The last radius above 0 (0 before there was one).
  float m_lastRadius = 0.0f;
};

// Sets up a listener from the configuration section "Listener": camera distance,
// the radius line, the music, battle music and wind (the first two stopped at
// once) and the statistics groups. Missing keys read as 0.
void ConfigureListener(Listener& listener, QTK::IIni& config);

}  // namespace ZMB
