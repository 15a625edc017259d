// The silent back-end.
#include "qtk/sys/sound/sndLib.h"

namespace QTK {

// A stored volume reads back even though nothing is audible; a channel outside the range set by
// Init reads as 0.
i32 NullSoundLib::GetVolume(i32 channel) {
  if (channel < 0 || channel >= static_cast<i32>(m_volumes.size())) return 0;
  return m_volumes[channel];
}

void NullSoundLib::SetVolume(i32 channel, i32 percent) {
  if (channel < 0 || channel >= static_cast<i32>(m_volumes.size())) return;
  m_volumes[channel] = percent;
}

void NullSoundLib::Init(i32 maxChannels, void*) {
  if (maxChannels < 0) maxChannels = 0;
  if (maxChannels > kSoundChannelLimit) maxChannels = kSoundChannelLimit;
  // A repeated Init also sets the surviving channels back to 0.
  m_volumes.assign(static_cast<size_t>(maxChannels), 0);
}

}  // namespace QTK
