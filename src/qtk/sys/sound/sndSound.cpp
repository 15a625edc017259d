// Sound descriptions: the description files, their loading from folder trees and
// the weighted sample choice.
#include <strings.h>

#include <cstring>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/sound/sndSystem.h"

namespace QTK {

namespace {

// Weights add up saturating, so that absurd values in a file cannot overflow.
i32 AddWeight(i32 total, i32 weight) {
  // Both operands fit in 64 bits with room to spare, so 0x7fffffff plus 1 is seen as too large and
  // stays at 0x7fffffff.
  i64 sum = static_cast<i64>(total) + weight;
  return sum > 0x7fffffff ? 0x7fffffff : static_cast<i32>(sum);
}

}  // namespace

void CSound::AddSample(const char* file, i32 weight) {
  // Rejecting weights of 0 and below keeps samples and weights the same length and lets
  // ChooseSample treat the weights as unsigned.
  if (!file || weight <= 0) return;
  samples.emplace_back(file);
  weights.push_back(weight);
  totalWeight = AddWeight(totalWeight, weight);
}

void CSound::AddSilence(i32 weight) {
  if (weight <= 0) return;
  totalWeight = AddWeight(totalWeight, weight);
  silenceWeight += weight;
}

const char* CSound::ChooseSample() {
  // Nothing was added, neither samples nor silence; the caller gets the same null as for a silent
  // draw.
  if (totalWeight == 0) return nullptr;
  i32 excluded = -1;
  // With just two samples, leaving one out would turn the random choice into strict alternation,
  // so exclusion starts at three.
  if (lastChoice >= 0 && lastChoice < static_cast<i32>(samples.size()) && samples.size() > 2) {
    excluded = lastChoice;
  }
  // The range in 64 bits: the saturated total could be smaller than the weight
  // left out.
  u64 range = static_cast<u64>(silenceWeight);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (static_cast<i32>(i) != excluded) range += static_cast<u32>(weights[i]);
  }
  if (range == 0) return nullptr;
  // Worked example: weights 10, 20 and 30, silence 40, last choice 1. The range is 10 + 30 + 40 =
  // 80. A remainder of 0 to 9 picks sample 0, 10 to 39 picks sample 2, and 40 to 79 passes both
  // sums and falls on silence.
  u64 r = static_cast<u64>(static_cast<u32>(CrtRand())) % range;
  u64 sum = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (static_cast<i32>(i) == excluded) continue;
    sum += static_cast<u32>(weights[i]);
    if (sum > r) {
      lastChoice = static_cast<i32>(i);
      return samples[i].c_str();
    }
  }
  return nullptr;  // fell on silence; the last choice stays
}

CSoundXmlReader::CSoundXmlReader() : m_sound(new CSound) {}

void CSoundXmlReader::ReadElement(IXmlElement* element) {
  StringId name;
  element->GetNameId(name);
  if (name == SoundIds::Sound) {
    // A reference ends the reading of this element here, and LoadSoundFolder then stores only the
    // reference, not the CSound built by this reader.
    if (const char* ref = element->GetAttribute(SoundIds::Ref)) {
      m_reference = StringId(ref);
      return;
    }
    if (const char* type = element->GetAttribute(SoundIds::Type)) {
      m_sound->voiceType = StringId(type);
    }
    m_sound->offset = element->GetAttributeInt(SoundIds::Offset);
    m_sound->delay = element->GetAttributeInt(SoundIds::Delay);
    m_sound->looping = element->GetAttributeInt(SoundIds::Looping) != 0;
  } else if (name == SoundIds::Sample) {
    m_sound->AddSample(element->GetAttribute(SoundIds::File),
                       element->GetAttributeInt(SoundIds::Frequency));
  } else if (name == SoundIds::Silence) {
    m_sound->AddSilence(element->GetAttributeInt(SoundIds::Frequency));
  }
}

void CSoundSystem::LoadSoundFolder(const char* folder) {
  // Load already holds this lock when a sounds element leads here, which works because the lock is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  std::map<StringId, StringId, IdLess> references;
  // Failures of the walk and of opening a file are the caller's: they leave here
  // with the references unresolved.
  for (RCPtr<FS::IEnum> walk = CFolderEnum::Create(folder); walk->IsValid(); walk->Next()) {
    if (walk->GetAttributes() & FS::aFolder) continue;
    std::string entry = walk->GetName();
    // The length test also skips a file called just ".xml", which would give an empty sound name.
    if (entry.size() <= 4 || strcasecmp(entry.c_str() + entry.size() - 4, ".xml") != 0) continue;
    std::string path = walk->GetPath();

    CSoundXmlReader reader;
    RCPtr<IBlock> block = FS::Open(path.c_str(), FS::fRead | FS::fShareRead);
    RCPtr<IXmlParser> parser = CreateXmlParser();
    // A broken file is logged and the walk goes on. Whatever its reader collected before the error
    // is still entered below.
    try {
      parser->Parse(block, &reader);
    } catch (const XML::ExXmlException&) {
      Debug::LogError(g_dcDebug, "Error parsing sound entity xml file: %s (%d : %d) - %s",
                      entry.c_str(), parser->GetErrorLine(), parser->GetErrorColumn(),
                      parser->GetErrorString() ? parser->GetErrorString() : "");
    } catch (const Exception& e) {
      Debug::LogError(g_dcDebug, "Error processing sound entity xml file: %s - file: %s line: %d",
                      entry.c_str(), e.GetFile() ? e.GetFile() : "", e.GetLine());
    }
    // The sound is named after the file alone, without its folder: "door.xml" becomes "door". Of
    // two equal names in different folders, the one visited later replaces the earlier.
    StringId soundName(entry.c_str(), entry.size() - 4);
    if (!reader.GetReference().IsEmpty()) {
      references[soundName] = reader.GetReference();
    } else {
      m_sounds[soundName] = reader.GetSound();
    }
  }
  // Resolved after the walk, because a target may be visited later than the file that refers to
  // it. Targets from folders loaded earlier are found too; a reference without a target adds no
  // entry.
  for (auto& [name, target] : references) {
    auto it = m_sounds.find(target);
    if (it != m_sounds.end()) {
      RCPtr<CSound> sound = it->second;
      // Both names now share one CSound, including its last choice, so playing one affects the
      // next draw of the other.
      m_sounds[name] = sound;
    }
  }
}

}  // namespace QTK
