// Feeds arbitrary bytes to the sound configuration reader and the sound
// description reader: the input is split at the first two NUL bytes into
// "Data/sound.xml", "S/a.xml" and "S/sub/b.xml". Then every loaded sound and
// voice type is played a few times on the recording back-end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/sound/sndRecordingLib.h"
#include "qtk/sys/sound/sndSystem.h"

using namespace QTK;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? input.find('\0', at) : std::string::npos;
    if (end == std::string::npos) end = input.size();
    if (at <= input.size()) parts[i] = input.substr(at, end - at);
    at = end + 1;
  }
  g_dcDebug.enabled = 0;
  CMemFS* fs = new CMemFS();
  FS::Init(RCPtr<IFileSystem>(fs));
  fs->WriteFile("Data/sound.xml", parts[0]);
  fs->WriteFile("S/a.xml", parts[1]);
  fs->WriteFile("S/sub/b.xml", parts[2]);
  try {
    CreateSoundSystem(new CRecordingSoundLib(), nullptr);
  } catch (const Exception&) {
  }
  if (CSoundSystem* system = GetSoundSystem()) {
    for (const char* name : {"a", "b", "silence"}) {
      for (int i = 0; i < 4; ++i) {
        i32 channel = -1;
        system->PlaySound(StringId(name), i * 700, &channel, -1, -1);
      }
    }
    for (StringId type : system->GetVoiceTypes()) {
      i32 channel = -1;
      system->PlaySample("x.wav", type, 0, &channel);
      SetVoiceTypeVolume(type, 50);
    }
    system->Update(1);
    ReloadSounds();
  }
  DestroySoundSystem();
  FS::Done();
  return 0;
}
