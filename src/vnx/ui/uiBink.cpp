/*
 * Plays a video by decoding on demand: nothing advances until the interface draws the player. Open
 * reads the stream's facts and starts the clock. Each draw then calls PrepareTextures and Bind,
 * which decodes the frames that are due into system-memory planes, uploads them to the drawable
 * planes and sets these on the effect. The position lives in m_current, m_decoded and m_start;
 * looping and resuming shift m_start, so due times stay a plain function of the frame number. Open
 * players sit in one set for CloseAll, and retired ones wait in a list for TakeRetired.
 */
#include "vnx/ui/uiBink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "platform/fx/FxEffect.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sound/StreamOutput.h"
#include "platform/video/VideoFile.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/ui/uiState.h"

namespace VNX {

namespace Gfx = Platform::Gfx;

namespace {

const bool* g_safeMode = nullptr;
i64 (*g_clock)() = nullptr;

bool SafeMode() { return g_safeMode && *g_safeMode; }

// Players with an open video, in address order.
std::set<BinkWrapper*>& OpenPlayers() {
  static std::set<BinkWrapper*> players;
  return players;
}

// Closed players whose deletion is still due; TakeRetired empties the list.
std::vector<BinkWrapper*>& Retired() {
  static std::vector<BinkWrapper*> players;
  return players;
}

i64 MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class T>
void ReleaseRef(T*& p) {
  // Nulling the pointer makes a second release of the same texture do nothing.
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

void BinkWrapper::SetSafeModeFlag(const bool* flag) { g_safeMode = flag; }
void BinkWrapper::SetClock(i64 (*now)()) { g_clock = now; }

bool BinkWrapper::OpenSoundOutput() { return Platform::Sound::OpenStreamOutput(); }
void BinkWrapper::CloseSoundOutput() { Platform::Sound::CloseStreamOutput(); }

// Restored in the second pass of a device reset.
BinkWrapper::BinkWrapper() : DeviceLostRestorer(2) {}

BinkWrapper::~BinkWrapper() {
  OpenPlayers().erase(this);
  Close();
}

i64 BinkWrapper::Now() const { return g_clock ? g_clock() : MonotonicNow(); }

// While paused the time stands still at m_pausedAt, so no further frame falls due.
i64 BinkWrapper::Elapsed() const { return (m_paused ? m_pausedAt : Now()) - m_start; }

// At rate 25 and divisor 1, frame 1 is due at 0, frame 2 at 40000 and frame 51 at 2000000
// microseconds. The 64-bit product is formed before the division, which keeps the fraction of a
// frame time from adding up.
i64 BinkWrapper::DueTime(i32 frame) const {
  if (m_rate <= 0) return 0;
  return (i64(frame) - 1) * m_divisor * 1000000 / m_rate;
}

bool BinkWrapper::Open(const char* fileName) {
  // These two refusals come before Close and leave a video that is already open playing; a failure
  // further down leaves the player closed.
  if (SafeMode() || !fileName) return false;
  Close();
  std::unique_ptr<Platform::Video::Decoder> decoder = Platform::Video::Decoder::Open(fileName);
  if (!decoder) return false;
  // Frames larger than the device's largest texture cannot be drawn.
  if (Gfx::Device* device = RenderDevice::GetDevice()) {
    Gfx::Caps caps;
    if (device->GetDeviceCaps(&caps) == Gfx::kOk && caps.maxTextureWidth > 0 &&
        (u32(decoder->GetWidth()) > caps.maxTextureWidth || u32(decoder->GetHeight()) > caps.maxTextureHeight))
      return false;
  }
  m_frameCount = decoder->GetFrameCount();
  m_rate = decoder->GetRate();
  m_divisor = decoder->GetDivisor();
  m_width = decoder->GetWidth();
  m_height = decoder->GetHeight();
  m_planeW[kY] = m_width;
  m_planeH[kY] = m_height;
  // The chroma planes have half the size, rounded up: a width of 641 gives 321.
  m_planeW[kCb] = m_planeW[kCr] = (m_width + 1) / 2;
  m_planeH[kCb] = m_planeH[kCr] = (m_height + 1) / 2;
  if (decoder->HasAudio() && Platform::Sound::IsStreamOutputOpen())
    m_voice = Platform::Sound::StreamVoice::Create(decoder->GetAudioRate(), decoder->GetAudioChannels());
  // Without a voice nobody would take the decoded sound, so the decoder is told to leave it out.
  decoder->SetAudioEnabled(m_voice != nullptr);
  m_decoder = std::move(decoder);
  m_texturesExist = false;
  m_looping = false;
  m_volume = 32768;
  m_current = 1;
  m_decoded = 0;
  m_ended = false;
  m_paused = false;
  m_dirty = false;
  // The clock starts last, after the slow opening work, so that work does not make the first
  // frames late.
  m_start = Now();
  OpenPlayers().insert(this);
  return true;
}

void BinkWrapper::Close() {
  QTK::CriticalSection::Scoped ui(UIL::Detail::GetLock());
  OpenPlayers().erase(this);
  // A player without a video has nothing more to release, so closing twice is harmless.
  if (!m_decoder) return;
  if (m_texturesExist) ReleaseTextures();
  m_texturesExist = false;
  m_voice.reset();
  m_decoder.reset();
}

// Close takes the player out of the set, which invalidates its iterator; the loop therefore
// fetches the first element anew each time and ends when the set is empty.
void BinkWrapper::CloseAll() {
  while (!OpenPlayers().empty()) (*OpenPlayers().begin())->Close();
}

void BinkWrapper::Retire() {
  QTK::CriticalSection::Scoped ui(UIL::Detail::GetLock());
  // Close takes the UIL lock again on the same thread, so the lock has to allow nesting. Holding
  // it here makes closing and listing one step for TakeRetired.
  Close();
  Retired().push_back(this);
}

std::vector<BinkWrapper*> BinkWrapper::TakeRetired() {
  QTK::CriticalSection::Scoped ui(UIL::Detail::GetLock());
  std::vector<BinkWrapper*> out;
  out.swap(Retired());
  return out;
}

// --- Textures ----------------------------------------------------------------------

bool BinkWrapper::CreateTextures() {
  Gfx::Device* device = RenderDevice::GetDevice();
  if (!device) return false;
  if (Var::EvictManagedAtCreate.Get() != 0) device->EvictManagedResources();
  bool ok = true;
  // Each plane gets a pair, one to lock and write, one to draw from, joined by UpdateTexture.
  // After the first failure nothing more is created, and what was made stays for the caller to
  // release.
  for (int p = 0; p < 3; ++p) {
    const u32 w = u32(m_planeW[p]), h = u32(m_planeH[p]);
    ok = ok && device->CreateTexture(w, h, 1, 0, Gfx::kFmtL8, Gfx::kPoolSystemMem, &m_frame[p]) == Gfx::kOk;
    ok = ok && device->CreateTexture(w, h, 1, Gfx::kUsageDynamic, Gfx::kFmtL8, Gfx::kPoolDefault, &m_draw[p]) ==
                   Gfx::kOk;
  }
  return ok;
}

void BinkWrapper::ReleaseTextures() {
  for (int p = 0; p < 3; ++p) {
    ReleaseRef(m_frame[p]);
    ReleaseRef(m_draw[p]);
  }
}

void BinkWrapper::PrepareTextures() {
  if (!m_decoder || m_texturesExist || SafeMode()) return;
  // A failed creation releases what was made and is tried again at the next draw.
  if (CreateTextures())
    m_texturesExist = true;
  else
    ReleaseTextures();
}

// m_texturesExist stays true although the textures are gone: it tells OnDeviceReset to create them
// again. Until then the plane pointers are null, and DoFrame and UploadDirtyRects skip them.
void BinkWrapper::OnDeviceLost() {
  if (m_texturesExist) ReleaseTextures();
}

bool BinkWrapper::OnDeviceReset(int) {
  if (!m_texturesExist) return true;
  if (!CreateTextures()) return false;
  // The new textures hold no decoded picture yet, so there is nothing to upload before the next
  // DoFrame.
  m_dirty = false;
  return true;
}

// --- Decoding ----------------------------------------------------------------------

void BinkWrapper::ApplyVolume() {
  if (m_voice) m_voice->SetGain(float(m_volume) / 32768.0f);
}

// Decodes frame m_current into the system-memory planes and queues its sound. The decoder counts
// from 0 and the player from 1: for m_current 5 it wants index 4, and seeks unless the decoder
// stands at 3. A failed seek or read sets m_ended, which stops Decode until the next successful
// Open.
bool BinkWrapper::DoFrame() {
  // The decoder gives frames in order; any other frame needs a seek.
  if (m_decoder->GetFrameIndex() + 1 != m_current - 1 && !m_decoder->Seek(m_current - 1)) {
    m_ended = true;
    return false;
  }
  Platform::Video::Planes planes;
  if (!m_decoder->NextFrame(planes)) {
    m_ended = true;
    return false;
  }
  for (int p = 0; p < 3; ++p) {
    Gfx::Texture* t = m_frame[p];
    if (!t) continue;
    Gfx::LockedRect locked;
    // A plane that does not lock keeps its last picture.
    if (t->LockRect(0, &locked, nullptr, 0) != Gfx::kOk) continue;
    const i32 w = p == kY ? planes.width : planes.chromaWidth;
    const i32 h = p == kY ? planes.height : planes.chromaHeight;
    // Rows are copied one by one because the two pitches may differ, and both sizes are limited to
    // the smaller of frame and texture.
    for (i32 y = 0; y < h && y < m_planeH[p]; ++y)
      std::memcpy(static_cast<u8*>(locked.bits) + i64(y) * locked.pitch, planes.data[p] + i64(y) * planes.pitch[p],
                  size_t(std::min(w, m_planeW[p])));
    t->UnlockRect(0);
  }
  m_decoded = m_current;
  m_dirty = true;
  if (m_voice) {
    m_sound.clear();
    m_decoder->TakeAudio(m_sound);
    if (!m_sound.empty()) m_voice->Queue(m_sound.data(), m_sound.size());
  }
  return true;
}

void BinkWrapper::Goto(i32 frame) {
  if (frame < 1) frame = 1;
  if (frame > m_frameCount) frame = m_frameCount;
  // The clock goes on: the frame is due when the one after the current frame
  // would have been.
  const i64 due = m_start + DueTime(m_current + 1);
  // At 25 frames a second, going from frame 100 to frame 51 finds the slot of frame 101 at 4 s and
  // the normal time of frame 51 at 2 s. m_start moves on by 2 s, and frame 51 follows without a
  // gap.
  m_current = frame;
  m_start = due - DueTime(frame);
}

void BinkWrapper::Advance() {
  // The end point must be hit exactly. With the default of 0 it never matches, and a looping video
  // runs to its last frame and wraps to frame 1.
  if (m_looping && m_current == m_loopEnd) {
    Goto(m_loopStart);
  } else if (m_current >= m_frameCount) {
    Goto(1);  // after the last frame, the first
  } else {
    ++m_current;
  }
}

void BinkWrapper::Decode() {
  if (!m_decoder || m_ended) return;
  // Without looping, playback stops once the last frame has been decoded; it
  // stays on screen.
  if (!m_looping && m_decoded == m_frameCount) return;
  // m_current is the frame still to be decoded, so this waits until its time has come.
  if (m_paused || Elapsed() < DueTime(m_current)) return;
  ApplyVolume();
  if (!DoFrame()) return;
  // Late frames are decoded but never shown.
  while (Elapsed() > DueTime(m_current + 1) && (m_looping || m_current < m_frameCount)) {
    // At 25 frames a second and 100 ms elapsed, a fresh player decodes frames 1, 2 and 3 in one
    // call. Only the planes of frame 3 are uploaded, but the sound of all three is queued, which
    // keeps the audio whole.
    Advance();
    if (!DoFrame()) return;
  }
  if (m_looping || m_current < m_frameCount) Advance();
}

void BinkWrapper::UploadDirtyRects() {
  if (!m_dirty) return;
  Gfx::Device* device = RenderDevice::GetDevice();
  if (!device) return;
  for (int p = 0; p < 3; ++p) {
    if (!m_frame[p] || !m_draw[p]) continue;
    // The whole frame is the changed rectangle.
    m_frame[p]->AddDirtyRect(nullptr);
    device->UpdateTexture(m_frame[p], m_draw[p]);
  }
  m_dirty = false;
}

void BinkWrapper::Bind(Platform::Fx::Effect* effect) {
  if (!m_decoder || !m_texturesExist) return;
  // Decoding comes before the upload so that a frame due now is seen in this very draw.
  Decode();
  UploadDirtyRects();
  if (!effect) return;
  static const char* const kNames[3] = {"tex_Y", "tex_Cb", "tex_Cr"};
  for (int p = 0; p < 3; ++p) {
    const auto h = effect->GetParameterByName(0, kNames[p]);
    if (h) effect->SetTexture(h, m_draw[p]);
  }
}

// --- Settings and queries ------------------------------------------------------------

void BinkWrapper::SetVolume(i32 percent) {
  if (percent > 200) percent = 200;
  // 50 percent is stored as 16384, which ApplyVolume turns into a gain of 0.5. Before the textures
  // exist the value is only stored; Decode applies it ahead of the next frame.
  m_volume = i32(i64(percent) * 32768 / 100);
  if (m_texturesExist) ApplyVolume();
}

i32 BinkWrapper::GetVolume() const { return i32(i64(m_volume) * 100 / 32768); }

void BinkWrapper::Pause(bool paused) {
  if (!m_decoder || paused == m_paused) return;
  const i64 now = Now();
  if (paused) {
    m_pausedAt = now;
  } else {
    // A pause from second 5 to second 8 moves the start on by 3 s, so Elapsed continues from the
    // value it had when the pause began.
    m_start += now - m_pausedAt;
  }
  m_paused = paused;
  if (m_voice) m_voice->SetPaused(paused);
}

void BinkWrapper::SetLooping(bool looping) { m_looping = looping; }

void BinkWrapper::SetLoopPoints(i32 start, i32 end) {
  m_loopStart = start;
  m_loopEnd = end;
}

void BinkWrapper::GetLoopPoints(i32& start, i32& end) const {
  start = m_loopStart;
  end = m_loopEnd;
}

void BinkWrapper::GetFrameRate(i32& rate, i32& divisor) const {
  rate = m_decoder ? m_rate : 0;
  // The divisor of a closed player is 1, so a caller can still divide by it.
  divisor = m_decoder ? m_divisor : 1;
}

// This is the next frame to decode, during playback usually one ahead of the picture on screen.
i32 BinkWrapper::GetFrame() const { return m_decoder ? m_current : -1; }
i32 BinkWrapper::GetFrameCount() const { return m_decoder ? m_frameCount : 0; }

QTK::Point BinkWrapper::Measure() const {
  return m_decoder ? QTK::Point(m_width, m_height) : QTK::Point(0, 0);
}

}  // namespace VNX
