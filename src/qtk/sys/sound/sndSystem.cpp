// The sound system: configuration, voice types, channel choice and the guarded
// process-wide entry points.
#include "qtk/sys/sound/sndSystem.h"

#include <memory>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"

namespace QTK {

namespace SoundIds {
// The extern declarations in the header give these constants external linkage; const alone would
// keep them local to this file. Some words serve twice: "type" is an element in the configuration
// and an attribute in a sound file.
const StringId SoundConf("sound-conf");
const StringId Enable("enable");
const StringId MaxChannels("max_channels");
const StringId RolloffFactor("rolloff_factor");
const StringId Type("type");
const StringId Id("id");
const StringId Channels("channels");
const StringId Volume("volume");
const StringId Replace("replace");
const StringId Positional("positional");
const StringId Stereo("stereo");
const StringId Sounds("sounds");
const StringId Path("path");
const StringId Sound("sound");
const StringId Offset("offset");
const StringId Delay("delay");
const StringId Looping("looping");
const StringId Ref("ref");
const StringId Sample("sample");
const StringId File("file");
const StringId Frequency("frequency");
const StringId Silence("silence");
const StringId RawSounds("RawSounds");
}  // namespace SoundIds

namespace {

CSoundSystem* g_soundSystem = nullptr;

// Both bounds are inclusive and low must not exceed high: for 0 to 100, 150 gives 100 and -5 gives
// 0.
i32 Clamp(i32 value, i32 low, i32 high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

// The function-local static is built on first use, so the lock is ready whatever the order of
// static initialisation. It must be recursive because guarded calls nest: the free PlaySound, the
// method PlaySound and Play each take it.
std::recursive_mutex& SoundLock() {
  static std::recursive_mutex lock;
  return lock;
}

// --- CSoundSystem -------------------------------------------------------------

CSoundSystem::CSoundSystem(ISoundLib* backEnd, void* window) : m_configPath("Data/sound.xml") {
  // If Load throws, the destructor of this half-built object does not run, so the local pointer
  // has to delete the back-end.
  std::unique_ptr<ISoundLib> owned(backEnd);
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // Load comes before Init because it reads the channel count that Init receives.
  Load();
  m_backEnd = owned.release();
  if (m_backEnd) {
    m_backEnd->Init(m_maxChannels, window);
    m_backEnd->SetRolloffFactor(m_rolloffFactor);
  }
}

CSoundSystem::~CSoundSystem() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  m_sounds.clear();
  // Deleted under the lock, so that no guarded call can be inside the back-end at that moment.
  delete m_backEnd;
  m_backEnd = nullptr;
}

void CSoundSystem::Load() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // Tables and settings are reset before the file is opened. If opening fails, the system is left
  // with no sounds, no voice types and the defaults below.
  m_sounds.clear();
  m_voiceTypes.clear();
  m_enabled = true;
  m_maxChannels = -1;
  m_nextChannel = 0;
  m_rolloffFactor = 1.0f;

  // A missing configuration is the caller's failure: let it through.
  RCPtr<IBlock> block = FS::Open(m_configPath.c_str(), FS::fRead | FS::fShareRead);
  RCPtr<IXmlParser> parser = CreateXmlParser();
  try {
    // The parser hands the elements to ReadElement of this object, which fills the tables as it
    // goes; after a parse error the entries made so far stay.
    parser->Parse(block, this);
  } catch (const XML::ExXmlException&) {
    Debug::LogError(g_dcDebug, "Error parsing %s: (%d : %d) : %s\n", m_configPath.c_str(),
                    parser->GetErrorLine(), parser->GetErrorColumn(),
                    parser->GetErrorString() ? parser->GetErrorString() : "");
  } catch (const Exception& e) {
    Debug::LogError(g_dcDebug, "Unspecified error while parsing %s file: %s, line: %d",
                    m_configPath.c_str(), e.GetFile() ? e.GetFile() : "", e.GetLine());
  }
}

void CSoundSystem::ReadElement(IXmlElement* element) {
  StringId name;
  element->GetNameId(name);
  if (name == SoundIds::SoundConf) {
    m_maxChannels = element->GetAttributeInt(SoundIds::MaxChannels);
    // Channel numbering starts again here, so the voice types read after this element get their
    // ranges from channel 0.
    m_nextChannel = 0;
    m_enabled = element->GetAttributeInt(SoundIds::Enable) != 0;
    m_rolloffFactor = element->GetAttributeFloat(SoundIds::RolloffFactor);
  } else if (name == SoundIds::Type) {
    const char* id = element->GetAttribute(SoundIds::Id);
    if (!id) return;
    StringId typeId(id);
    // Returning before the counter moves means that a repeated type takes up no channels.
    if (m_voiceTypes.count(typeId)) return;  // the first definition wins
    VoiceType type;
    type.id = typeId;
    // Ranges follow each other in file order: counts of 4 and then 2 give channels 0 to 3 and 4 to
    // 5.
    type.firstChannel = m_nextChannel;
    // A negative count would make the ranges run backwards: read it as none.
    type.channelCount = element->GetAttributeInt(SoundIds::Channels);
    if (type.channelCount < 0) type.channelCount = 0;
    type.configuredVolume = Clamp(element->GetAttributeInt(SoundIds::Volume), 0, 100);
    // Every load starts from the configured volume, so a reload drops volumes set through
    // SetVoiceTypeVolume.
    type.currentVolume = type.configuredVolume;
    type.enabled = element->GetAttributeInt(SoundIds::Enable) != 0;
    type.replace = element->GetAttributeInt(SoundIds::Replace) != 0;
    type.positional = element->GetAttributeInt(SoundIds::Positional) != 0;
    type.stereo = element->GetAttributeInt(SoundIds::Stereo) != 0;
    // Saturating, so that absurd counts cannot overflow the running counter.
    i64 next = static_cast<i64>(m_nextChannel) + type.channelCount;
    m_nextChannel = next > 0x7fffffff ? 0x7fffffff : static_cast<i32>(next);
    m_voiceTypes.emplace(typeId, type);
  } else if (name == SoundIds::Sounds) {
    const char* path = element->GetAttribute(SoundIds::Path);
    // The folder is loaded at once, in the middle of the parse. A later sounds element can
    // therefore replace sounds of the same name from an earlier one.
    if (path) LoadSoundFolder(path);
  }
}

void CSoundSystem::Reload() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  if (m_backEnd) {
    // Has to run before Load, which overwrites m_maxChannels. The lock is held throughout, so no
    // sound can start between the stopping and the new tables.
    for (i32 channel = 0; channel < m_maxChannels; ++channel) m_backEnd->Stop(channel);
  }
  Load();
  // Load has put the configured factor back in m_rolloffFactor, so a value set at run time through
  // SetRolloffFactor is replaced here.
  if (m_backEnd) m_backEnd->SetRolloffFactor(m_rolloffFactor);
}

void CSoundSystem::Update(i32 now) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // The time is kept even when there is no back-end.
  m_lastUpdate = now;
  if (m_backEnd) m_backEnd->Update();
}

i32 CSoundSystem::Play(RCPtr<CSound> sound, const char* sampleFile, StringId voiceType,
                       i32 startOffset, bool looping, i32* outChannel, i32 loopStart,
                       i32 loopEnd) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  i32 ignored = kNoChannel;
  if (!outChannel) outChannel = &ignored;
  *outChannel = kNoChannel;
  // The order of these tests decides the answer: with sound switched off globally, even an unknown
  // voice type yields kSoundSwitchedOff.
  if (!m_enabled) return kSoundSwitchedOff;
  VoiceType* type = FindVoiceType(voiceType);
  if (!type) return kSoundUnknown;
  if (!type->enabled) return kSoundSwitchedOff;
  if (!m_backEnd || type->channelCount <= 0) return kSoundAllBusy;

  i32 channel = kNoChannel;
  // The lowest idle channel of the type wins: first channel 4 and count 2 give an end of 6, so 4
  // is tried and then 5. The sum is made in 64 bits because the two values together can exceed an
  // i32.
  const i64 end = static_cast<i64>(type->firstChannel) + type->channelCount;
  for (i64 c = type->firstChannel; c < end; ++c) {
    if (!m_backEnd->IsPlaying(static_cast<i32>(c))) {
      channel = static_cast<i32>(c);
      break;
    }
  }
  if (channel == kNoChannel) {
    if (!type->replace) return kSoundAllBusy;
    // A replacing type gives up the first channel of its range, not the one that has played
    // longest. The old sound is not stopped here; the back-end's Play takes over the channel.
    channel = type->firstChannel;
  }

  if (!sampleFile) {
    if (!sound) return kSoundStarted;
    // Drawn only once a channel is found, so a busy answer neither uses up a random number nor
    // changes the sound's last choice.
    sampleFile = sound->ChooseSample();
    if (!sampleFile) return kSoundStarted;  // silence: nothing is stopped or started
  }
  i32 flags = 0;
  if (type->positional) flags |= kSoundPositional;
  if (type->stereo) flags |= kSoundStereo;
  if (looping) flags |= kSoundLooping;
  // The sample path may belong to the sound: keep the sound alive until here.
  i32 result = m_backEnd->Play(channel, sampleFile, startOffset, flags, loopStart, loopEnd);
  // The volume follows Play because the channel may still carry the one from its previous sound.
  // It is set whatever Play answered.
  m_backEnd->SetVolume(channel, type->currentVolume);
  if (result == kSoundStarted) *outChannel = channel;
  return result;
}

// The sound's own offset and delay are not applied here: callers read them through GetSoundOffset
// and GetSoundDelay and pass the start offset themselves.
i32 CSoundSystem::PlaySound(StringId name, i32 startOffset, i32* outChannel, i32 loopStart,
                            i32 loopEnd) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  if (outChannel) *outChannel = kNoChannel;
  // The built-in silence needs no file and counts as started even while sound is switched off; the
  // out channel stays kNoChannel.
  if (name == SoundIds::Silence) return kSoundStarted;
  RCPtr<CSound> sound = FindSound(name);
  if (!sound) return kSoundUnknown;
  StringId type = sound->voiceType;
  bool looping = sound->looping;
  return Play(sound, nullptr, type, startOffset, looping, outChannel, loopStart, loopEnd);
}

i32 CSoundSystem::PlaySample(const char* file, StringId voiceType, i32 startOffset,
                             i32* outChannel, i32 loopStart, i32 loopEnd) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // Play takes a null file as a request to draw from the sound, and without a sound it would
  // report success, so null is refused here.
  if (!file) {
    if (outChannel) *outChannel = kNoChannel;
    return kSoundUnknown;
  }
  return Play(RCPtr<CSound>(), file, voiceType, startOffset, false, outChannel, loopStart,
              loopEnd);
}

// The returned reference keeps the sound alive even if a reload empties the table meanwhile. The
// lookup uses find because the index operator would add an entry for an unknown name.
RCPtr<CSound> CSoundSystem::FindSound(StringId name) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  auto it = m_sounds.find(name);
  return it == m_sounds.end() ? RCPtr<CSound>() : it->second;
}

// The ids come in the order of the map, not in that of the configuration file.
std::vector<StringId> CSoundSystem::GetVoiceTypes() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  std::vector<StringId> ids;
  ids.reserve(m_voiceTypes.size());
  for (auto& entry : m_voiceTypes) ids.push_back(entry.first);
  return ids;
}

// Takes no lock itself: the caller must hold SoundLock for as long as it uses the pointer, which
// leads into the map.
VoiceType* CSoundSystem::FindVoiceType(StringId id) {
  auto it = m_voiceTypes.find(id);
  return it == m_voiceTypes.end() ? nullptr : &it->second;
}

void CSoundSystem::SetRolloffFactor(float factor) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // Stored as well as passed on, so that the getter can answer without a back-end.
  m_rolloffFactor = factor;
  if (m_backEnd) m_backEnd->SetRolloffFactor(factor);
}

// --- Process-wide instance ----------------------------------------------------------

void CreateSoundSystem(ISoundLib* backEnd, void* window) {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  // The old system goes first, so two never exist at once, and the global is null while the
  // constructor runs. The lock covers both steps, so other threads taking it do not see the gap.
  DestroySoundSystem();
  g_soundSystem = new CSoundSystem(backEnd, window);
}

void DestroySoundSystem() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  CSoundSystem* old = g_soundSystem;
  // Cleared before the delete, so a guarded function called during destruction finds no system
  // instead of a dying one.
  g_soundSystem = nullptr;
  delete old;
}

bool IsSoundSystemCreated() {
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  return g_soundSystem != nullptr;
}

// Does not lock, since a lock released on return could not protect the pointer the caller goes on
// using.
CSoundSystem* GetSoundSystem() { return g_soundSystem; }

// Declares guard and system in the calling function, so the lock lasts until that function returns
// and the macro fits once per scope. Void functions pass an empty argument, which leaves a plain
// return.
#define QTK_SOUND_GUARD(none)                                     \
  std::lock_guard<std::recursive_mutex> guard(SoundLock());       \
  CSoundSystem* system = g_soundSystem;                           \
  if (!system) return none

void ReloadSounds() {
  QTK_SOUND_GUARD();
  system->Reload();
}

void UpdateSounds(i32 now) {
  QTK_SOUND_GUARD();
  system->Update(now);
}

i32 PlaySound(StringId name, i32 startOffset, i32* outChannel, i32 loopStart, i32 loopEnd) {
  // Written ahead of the guard, so the caller gets kNoChannel even when there is no sound system.
  if (outChannel) *outChannel = kNoChannel;
  QTK_SOUND_GUARD(kSoundDeclined);
  return system->PlaySound(name, startOffset, outChannel, loopStart, loopEnd);
}

i32 PlaySample(const char* file, StringId voiceType, i32 startOffset, i32* outChannel,
               i32 loopStart, i32 loopEnd) {
  if (outChannel) *outChannel = kNoChannel;
  QTK_SOUND_GUARD(kSoundDeclined);
  return system->PlaySample(file, voiceType, startOffset, outChannel, loopStart, loopEnd);
}

bool IsSoundValid(StringId name) {
  QTK_SOUND_GUARD(false);
  if (name == SoundIds::Silence) return true;
  return static_cast<bool>(system->FindSound(name));
}

bool IsSoundLooping(StringId name) {
  QTK_SOUND_GUARD(false);
  if (name == SoundIds::Silence) return false;
  RCPtr<CSound> sound = system->FindSound(name);
  return sound ? sound->looping : false;
}

// Only reports the value; nothing in the sound system waits for it.
i32 GetSoundDelay(StringId name) {
  QTK_SOUND_GUARD(0);
  if (name == SoundIds::Silence) return 0;
  RCPtr<CSound> sound = system->FindSound(name);
  return sound ? sound->delay : 0;
}

i32 GetSoundOffset(StringId name) {
  QTK_SOUND_GUARD(0);
  if (name == SoundIds::Silence) return 0;
  RCPtr<CSound> sound = system->FindSound(name);
  return sound ? sound->offset : 0;
}

// Silence has no special case here: unless a file defines it, the lookup fails and the empty id
// comes back.
StringId GetSoundVoiceType(StringId name) {
  QTK_SOUND_GUARD(StringId());
  RCPtr<CSound> sound = system->FindSound(name);
  return sound ? sound->voiceType : StringId();
}

std::vector<StringId> GetVoiceTypes() {
  QTK_SOUND_GUARD(std::vector<StringId>());
  return system->GetVoiceTypes();
}

void SetVoiceTypeVolume(StringId voiceType, i32 volume) {
  QTK_SOUND_GUARD();
  // Affects sounds started from now on, as Play reads this value at the start; channels already
  // playing keep their volume. An unknown type is ignored.
  if (VoiceType* type = system->FindVoiceType(voiceType)) type->currentVolume = volume;
}

i32 GetVoiceTypeVolume(StringId voiceType) {
  QTK_SOUND_GUARD(0);
  VoiceType* type = system->FindVoiceType(voiceType);
  return type ? type->currentVolume : 0;
}

i32 GetVoiceTypeDefaultVolume(StringId voiceType) {
  QTK_SOUND_GUARD(0);
  VoiceType* type = system->FindVoiceType(voiceType);
  return type ? type->configuredVolume : 0;
}

// The channel number goes to the back-end unchecked, so the back-end decides what an out-of-range
// number means.
bool IsChannelPlaying(i32 channel) {
  QTK_SOUND_GUARD(false);
  return system->GetBackEnd() && system->GetBackEnd()->IsPlaying(channel);
}

void StopChannel(i32 channel) {
  QTK_SOUND_GUARD();
  if (system->GetBackEnd()) system->GetBackEnd()->Stop(channel);
}

i32 GetChannelVolume(i32 channel) {
  QTK_SOUND_GUARD(0);
  return system->GetBackEnd() ? system->GetBackEnd()->GetVolume(channel) : 0;
}

void SetChannelVolume(i32 channel, i32 percent) {
  QTK_SOUND_GUARD();
  if (system->GetBackEnd()) system->GetBackEnd()->SetVolume(channel, percent);
}

void SetChannelLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) {
  QTK_SOUND_GUARD();
  if (system->GetBackEnd()) system->GetBackEnd()->SetLoopPoints(channel, loopStart, loopEnd);
}

void SetChannelPosition(i32 channel, const float* position) {
  QTK_SOUND_GUARD();
  // A null position stops here, because a back-end may read the three floats without testing, as
  // the recording one does.
  if (system->GetBackEnd() && position) system->GetBackEnd()->SetPosition(channel, position);
}

void SetSoundListener(const float* position, const float* lookAt) {
  QTK_SOUND_GUARD();
  if (system->GetBackEnd() && position && lookAt)
    system->GetBackEnd()->SetListener(position, lookAt);
}

// A result of 0 can mean no system, no back-end, a null file or a file the back-end could not
// measure.
i32 GetSampleLengthMs(const char* file) {
  QTK_SOUND_GUARD(0);
  return system->GetBackEnd() && file ? system->GetBackEnd()->GetLengthMs(file) : 0;
}

void SetSoundRolloffFactor(float factor) {
  QTK_SOUND_GUARD();
  system->SetRolloffFactor(factor);
}

float GetSoundRolloffFactor() {
  QTK_SOUND_GUARD(0.0f);
  return system->GetRolloffFactor();
}

// This is the configured number, -1 if no sound-conf element was read; the back-end may have
// clamped its own count to another value.
i32 GetMaxSoundChannels() {
  QTK_SOUND_GUARD(0);
  return system->GetMaxChannels();
}

#undef QTK_SOUND_GUARD

}  // namespace QTK
