// The sound system: the one process-wide object through which the program plays
// sound by name. It reads "Data/sound.xml" (the global switches, the voice types
// with their channel ranges, the folders of sound description files), picks the
// channel and the sample, and hands playback to its back-end (ISoundLib).
//
// Every operation here takes the process-wide sound lock (SoundLock), so the
// game-logic thread's Update and the script calls on the main thread never
// overlap.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/sound/sndLib.h"
#include "qtk/sys/xml/dtXMLParser.h"

namespace QTK {

// The interned vocabulary of the sound configuration and description files.
namespace SoundIds {
extern const StringId SoundConf;      // "sound-conf"
extern const StringId Enable;         // "enable"
extern const StringId MaxChannels;    // "max_channels"
extern const StringId RolloffFactor;  // "rolloff_factor"
extern const StringId Type;           // "type"
extern const StringId Id;             // "id"
extern const StringId Channels;       // "channels"
extern const StringId Volume;         // "volume"
extern const StringId Replace;        // "replace"
extern const StringId Positional;     // "positional"
extern const StringId Stereo;         // "stereo"
extern const StringId Sounds;         // "sounds"
extern const StringId Path;           // "path"
extern const StringId Sound;          // "sound"
extern const StringId Offset;         // "offset"
extern const StringId Delay;          // "delay"
extern const StringId Looping;        // "looping"
extern const StringId Ref;            // "ref"
extern const StringId Sample;         // "sample"
extern const StringId File;           // "file"
extern const StringId Frequency;      // "frequency"
extern const StringId Silence;        // "silence": the element and the empty sound
extern const StringId RawSounds;      // "RawSounds": the voice type of bare sample files
}  // namespace SoundIds

// A sound as the game asks for it by name: its voice type, timing values for the
// engine, and alternative samples chosen at random by weight.
class CSound : public CRefCounted {
 public:
  StringId GetVoiceType() const { return voiceType; }
  // The sample to play, or null for silence. With more than two samples the
  // previous choice is left out, so the same sample never comes twice in a row.
  // Draws from the C runtime generator (CrtRand).
  const char* ChooseSample();
  // Adds a sample (ignored unless the file is given and the weight is above 0).
  void AddSample(const char* file, i32 weight);
  // Adds a weight of silence (ignored unless above 0).
  void AddSilence(i32 weight);

  StringId voiceType;
  i32 offset = 0;
  i32 delay = 0;
  bool looping = false;
  i32 lastChoice = -1;
  i32 totalWeight = 0;
  std::vector<std::string> samples;
  std::vector<i32> weights;
  // The weights of silence alone, summed without saturation.
  i64 silenceWeight = 0;
};

// Reads one sound description file into a new CSound (or records the name of
// the sound it refers to). One reader per file.
class CSoundXmlReader : public IXmlReader {
 public:
  CSoundXmlReader();
  void ReadElement(IXmlElement* element) override;
  void EndRead(IXmlElement*) override {}
  RCPtr<CSound> GetSound() const { return m_sound; }
  // The sound this file refers to; the empty id unless the file is a reference.
  StringId GetReference() const { return m_reference; }

 private:
  RCPtr<CSound> m_sound;
  StringId m_reference;
};

struct VoiceType {
  StringId id;
  i32 firstChannel = 0;
  i32 channelCount = 0;
  i32 configuredVolume = 0;  // percent 0..100
  i32 currentVolume = 0;     // set by the options code; the configured one after loading
  bool enabled = false;
  bool replace = false;
  bool positional = false;
  bool stereo = false;
};

class CSoundSystem : public IXmlReader {
 public:
  // Loads the configuration, then Init(max channels, window) and the rolloff
  // factor on the back-end, which it owns from here on (also when this throws).
  CSoundSystem(ISoundLib* backEnd, void* window);
  virtual ~CSoundSystem();
  CSoundSystem(const CSoundSystem&) = delete;
  CSoundSystem& operator=(const CSoundSystem&) = delete;

  void ReadElement(IXmlElement* element) override;
  void EndRead(IXmlElement*) override {}

  // Empties both tables and reads the configuration again. A failure to open it
  // throws; XML and folder errors are logged and what was read stays.
  void Load();
  // Loads every sound description file below the folder into the sound table.
  void LoadSoundFolder(const char* folder);
  // Stops every channel, loads again and hands the rolloff factor over again.
  void Reload();
  void Update(i32 now);

  // The common play routine; result codes of SoundResult. The out channel gets
  // -1, or the channel when 0 is returned and something started.
  i32 Play(RCPtr<CSound> sound, const char* sampleFile, StringId voiceType, i32 startOffset,
           bool looping, i32* outChannel, i32 loopStart, i32 loopEnd);
  i32 PlaySound(StringId name, i32 startOffset, i32* outChannel, i32 loopStart = -1,
                i32 loopEnd = -1);
  i32 PlaySample(const char* file, StringId voiceType, i32 startOffset, i32* outChannel,
                 i32 loopStart = -1, i32 loopEnd = -1);

  // A new reference to the sound of the name, or null.
  RCPtr<CSound> FindSound(StringId name);
  std::vector<StringId> GetVoiceTypes();
  // Null for an unknown type. Valid until the next load.
  VoiceType* FindVoiceType(StringId id);

  ISoundLib* GetBackEnd() { return m_backEnd; }
  const std::string& GetConfigPath() const { return m_configPath; }
  i32 GetLastUpdate() const { return m_lastUpdate; }
  i32 GetMaxChannels() const { return m_maxChannels; }
  bool IsEnabled() const { return m_enabled; }
  float GetRolloffFactor() const { return m_rolloffFactor; }
  void SetRolloffFactor(float factor);
  size_t GetSoundCount() const { return m_sounds.size(); }

 private:
  struct IdLess {
    bool operator()(StringId a, StringId b) const { return a.c_str() < b.c_str(); }
  };

  ISoundLib* m_backEnd = nullptr;
  std::string m_configPath;
  i32 m_lastUpdate = 0;
  i32 m_maxChannels = -1;
  i32 m_nextChannel = 0;
  bool m_enabled = true;
  float m_rolloffFactor = 1.0f;
  std::map<StringId, RCPtr<CSound>, IdLess> m_sounds;
  std::map<StringId, VoiceType, IdLess> m_voiceTypes;
};

// The process-wide lock around the sound system and its back-end (recursive).
std::recursive_mutex& SoundLock();

// Destroys the current sound system (if any), then makes a new one with the
// back-end (ownership passes, also on failure). An exception of the constructor
// propagates and leaves no sound system.
void CreateSoundSystem(ISoundLib* backEnd, void* window);
void DestroySoundSystem();
bool IsSoundSystemCreated();
// The current sound system or null. Hold SoundLock while using it.
CSoundSystem* GetSoundSystem();

// Guarded forms: each tests for a sound system first and answers as noted when
// there is none.
void ReloadSounds();
void UpdateSounds(i32 now);
i32 PlaySound(StringId name, i32 startOffset, i32* outChannel, i32 loopStart = -1,
              i32 loopEnd = -1);                                  // 2
i32 PlaySample(const char* file, StringId voiceType, i32 startOffset, i32* outChannel,
               i32 loopStart = -1, i32 loopEnd = -1);             // 2
bool IsSoundValid(StringId name);                                 // false
bool IsSoundLooping(StringId name);                               // false
i32 GetSoundDelay(StringId name);                                 // 0
i32 GetSoundOffset(StringId name);                                // 0
StringId GetSoundVoiceType(StringId name);                        // empty id
std::vector<StringId> GetVoiceTypes();                            // empty
void SetVoiceTypeVolume(StringId voiceType, i32 volume);
i32 GetVoiceTypeVolume(StringId voiceType);                       // 0
i32 GetVoiceTypeDefaultVolume(StringId voiceType);                // 0
bool IsChannelPlaying(i32 channel);                               // false
void StopChannel(i32 channel);
i32 GetChannelVolume(i32 channel);                                // 0
void SetChannelVolume(i32 channel, i32 percent);
void SetChannelLoopPoints(i32 channel, i32 loopStart, i32 loopEnd);
void SetChannelPosition(i32 channel, const float* position);
void SetSoundListener(const float* position, const float* lookAt);
i32 GetSampleLengthMs(const char* file);                          // 0
void SetSoundRolloffFactor(float factor);
float GetSoundRolloffFactor();                                    // 0.0
i32 GetMaxSoundChannels();                                        // 0

}  // namespace QTK
