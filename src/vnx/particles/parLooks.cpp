/*
 * Computes how a particle's size, colour, opacity, spin and atlas frame start at birth and change
 * with age. ReadXml collects the settings, Prepare turns them into step counts, split channels and
 * fixed-point values, and the per-particle methods then rely on those derived fields, so Prepare
 * has to run between the two. InitParticle writes the state at index buf, while UpdateParticle
 * writes the one at 1 - buf; atlas frames sit on the particle itself. Birth values kept on the
 * particle let size and colour be recomputed from age instead of accumulating. Colour and fading
 * share one word, the former changing the low 24 bits and the latter the top 8.
 */
#include "vnx/particles/parLooks.h"

#include <algorithm>

#include "qtk/sys/hash/crHash.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parNames.h"
#include "vnx/particles/parRenderObj.h"

namespace VNX {
namespace Particles {

namespace {

// Takes the top byte from color and the rest from rgb, so a colour behaviour leaves the alpha
// written by FadeInOut alone.
u32 WithAlpha(u32 color, u32 rgb) { return (color & 0xFF000000u) | (rgb & 0x00FFFFFFu); }
i32 Clamp255(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, 255)); }

void SplitRgb(u32 c, i32 out[3]) {
  out[0] = static_cast<i32>((c >> 16) & 255);
  out[1] = static_cast<i32>((c >> 8) & 255);
  out[2] = static_cast<i32>(c & 255);
}

// Hue gets 12 bits, the other two 10 each. This layout must match the packing in ReadHsbColorParam
// and in the ColorizeHsb methods.
void SplitHsb(u32 c, i32 out[3]) {
  out[0] = static_cast<i32>((c >> 20) & 4095);
  out[1] = static_cast<i32>((c >> 10) & 1023);
  out[2] = static_cast<i32>(c & 1023);
}

// Mode 1 runs straight from birth colour to end colour, mode 2 goes through the mid colour, and 0,
// which catches other types, holds the birth colour.
i32 ModeOf(i32 colorType) { return colorType == 1 ? 1 : colorType == 2 ? 2 : 0; }

using ColorReader = bool (*)(QTK::IXmlElement*, QTK::StringId, u32&);

// The four colours, the colour type and the mid position both colour
// behaviours read, each colour by the behaviour's own reader.
template <class Params>
void ReadColorSet(QTK::IXmlElement* e, Params& p, ColorReader read) {
  read(e, Name(kNameStartColorMin), p.startColorMin);
  read(e, Name(kNameStartColorMax), p.startColorMax);
  read(e, Name(kNameMidColor), p.midColor);
  read(e, Name(kNameEndColor), p.endColor);
  ReadIntParam(e, Name(kNameColorType), p.colorType);
  ReadFloatParam(e, Name(kNameMidPos), p.midPos);
}

// The frames of the emitter's atlas grid, at least 1 by 1.
void GridOf(const Behavior* emitter, i32& fx, i32& fy) {
  // A missing emitter or missing render info counts as a single frame. The floor of 1 also keeps
  // the divisions and remainders in SetFrame from dividing by zero.
  const EmitterRenderInfo* info = emitter ? emitter->GetRenderInfo() : nullptr;
  fx = info ? std::max(info->framesX, 1) : 1;
  fy = info ? std::max(info->framesY, 1) : 1;
}

// Frame `count` of the grid by the animation mode; random draws a frame.
void SetFrame(Particle& p, i32 mode, i64 count, i32 fx, i32 fy) {
  const i64 frames = static_cast<i64>(fx) * fy;
  i64 index = 0;
  switch (mode) {
    case kAnimCycle:
      // Frames run along a row first, then down: on a 4 by 2 grid count 5 is column 1, row 1, and
      // count 8 is back at column 0, row 0.
      p.frameX = static_cast<i8>(count % fx);
      p.frameY = static_cast<i8>((count / fx) % fy);
      return;
    case kAnimPingpong: {
      // 0 .. N-1 .. 1, 0 .. without repeating the end frames.
      const i64 period = 2 * (frames - 1);
      // A single frame has period 0 and stays at index 0. With 4 frames the period is 6, so counts
      // 3, 4, 5, 6 give frames 3, 2, 1, 0.
      if (period > 0) {
        i64 k = count % period;
        // The remainder of a negative count is negative in C++; a negative frame rate in
        // TextureAnimate can lead here.
        if (k < 0) k += period;
        index = k < frames ? k : period - k;
      }
      break;
    }
    case kAnimCycleOnce: {
      // Holds the last frame once the count runs past it: on a 4 by 2 grid count 20 becomes 7,
      // column 3, row 1.
      const i64 last = std::min(count, frames - 1);
      p.frameX = static_cast<i8>(last % fx);
      p.frameY = static_cast<i8>((last / fx) % fy);
      return;
    }
    default: index = QTK::RandomMax(static_cast<i32>(frames)); break;
  }
  p.frameX = static_cast<i8>(index % fx);
  p.frameY = static_cast<i8>(index / fx);
}

}  // namespace

i32 ParseAnimMode(const std::string& text) {
  if (text == "cycle") return kAnimCycle;
  if (text == "pingpong") return kAnimPingpong;
  if (text == "cycleonce") return kAnimCycleOnce;
  return kAnimRandom;
}

bool ReadHsbColorParam(QTK::IXmlElement* e, QTK::StringId name, u32& out) {
  QTK::StringId id;
  e->GetNameId(id);
  // Another element name leaves out untouched, so ReadColorSet can offer the same element to one
  // colour after another.
  if (id != name) return false;
  const u32 r = static_cast<u32>(e->GetAttributeInt(Name(kNameR)));
  const u32 g = static_cast<u32>(e->GetAttributeInt(Name(kNameG)));
  const u32 b = static_cast<u32>(e->GetAttributeInt(Name(kNameB)));
  // Scales 0..359 degrees to 0..1023 in whole numbers: 180 gives 180 * 1023 / 359 = 512. A full
  // turn of 360 wraps to 0.
  const u32 hue = (r % 360u) * 1023u / 359u;
  const u32 sat = g * 1023u / 100u;
  const u32 bri = b * 1023u / 100u;
  out = (hue << 20) | ((sat & 1023u) << 10) | (bri & 1023u);
  return true;
}

// --- Resize -----------------------------------------------------------------------

void Resize::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadRangeParam(e, Name(kNameStartSize), params.startSizeMin, params.startSizeMax);
  ReadFloatParam(e, Name(kNameMidSize), params.midSize);
  ReadFloatParam(e, Name(kNameMidSpos), params.midSizePos);
  ReadFloatParam(e, Name(kNameEndSize), params.endSize);
}

void Resize::Prepare() {
  // Exactly -1 means no mid point and has to survive for UpdateParticle to test. Other values are
  // held within 0.01..0.99, and the form of the comparison sends NaN to 0.01 too.
  if (params.midSizePos != -1.0f)
    params.midSizePos = params.midSizePos > 0.01f ? std::min(params.midSizePos, 0.99f) : 0.01f;
}

void Resize::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  const float s0 = RandomFloat(params.startSizeMin, params.startSizeMax);
  // UpdateParticle interpolates from this birth size, so it has to stay unchanged for the
  // particle's life.
  p.startSize = s0;
  p.state[buf].size = s0;
}

void Resize::UpdateParticle(Particle& p, int buf, RenderObj&) {
  const i32 life = p.lifeSteps;
  if (life == 0) return;
  const float s0 = p.startSize;
  const float a = static_cast<float>(p.ageSteps);
  float& size = p.state[1 - buf].size;
  if (params.midSizePos == -1.0f) {
    size = s0 + (params.endSize - s0) * a / static_cast<float>(life);
    return;
  }
  // The mid point becomes a step number. With life 10, position 0.5 and sizes 1, 3, 0, m is 5: age
  // 2 gives 1 + 2 * 2 / 5 = 1.8 and age 8 gives 3 - 3 * 3 / 5 = 1.2.
  i32 m = QTK::SaturatingTrunc(static_cast<double>(static_cast<float>(life) * params.midSizePos));
  // These two corrections keep the divisors m and life - m from being zero, and their order
  // matters. A life of 1 goes from m = 0 to 1 and back to 0; age 0 then takes the second branch,
  // which divides by 1.
  if (m == 0) m = 1;
  if (m == life) m = life - 1;
  if (p.ageSteps < m)
    size = s0 + (params.midSize - s0) * a / static_cast<float>(m);
  else
    size = params.midSize + (params.endSize - params.midSize) * (a - static_cast<float>(m)) /
                                static_cast<float>(static_cast<i64>(life) - m);
}

// --- Colorize -----------------------------------------------------------------------

void Colorize::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadColorSet(e, params, &ReadColorParam);
}

void Colorize::Prepare() {
  SplitRgb(params.startColorMin, params.minRgb);
  SplitRgb(params.startColorMax, params.maxRgb);
  SplitRgb(params.midColor, params.midRgb);
  SplitRgb(params.endColor, params.endRgb);
  params.mode = ModeOf(params.colorType);
  // Position in life is fixed point with 2048 as the whole: 0.25 gives midFixed 512 and restFixed
  // 1536. Moving 0 to 1 and 2048 to 2047 keeps both divisors in UpdateParticle nonzero.
  i32 mid = QTK::SaturatingTrunc(static_cast<double>(params.midPos * 2048.0f));
  if (mid == 0) mid = 1;
  if (mid == 2048) mid = 2047;
  params.midFixed = mid;
  params.restFixed = Saturate32(2048 - static_cast<i64>(mid));
}

void Colorize::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  // One 24-bit draw supplies a separate byte for each channel, so the channels vary independently
  // between min and max.
  const u32 r24 = static_cast<u32>(QTK::RandomMax(16777216));
  const u32 bytes[3] = {(r24 >> 16) & 255u, (r24 >> 8) & 255u, r24 & 255u};
  u32 rgb = 0;
  for (int c = 0; c < 3; ++c) {
    // A max below the min draws between the two as if they were swapped.
    const u32 lo = static_cast<u32>(std::min(params.minRgb[c], params.maxRgb[c]));
    const u32 hi = static_cast<u32>(std::max(params.minRgb[c], params.maxRgb[c]));
    // Dividing by 255 rather than 256 lets byte 255 reach hi exactly. With lo 100, hi 200 and byte
    // 128 the channel is 100 + 12800 / 255 = 150.
    rgb = (rgb << 8) | ((lo + ((hi - lo) * bytes[c]) / 255u) & 255u);
  }
  p.birthColor = 0xFF000000u | rgb;
  ParticleState& s = p.state[buf];
  s.color = WithAlpha(s.color, p.birthColor);
}

void Colorize::UpdateParticle(Particle& p, int buf, RenderObj&) {
  u32& color = p.state[1 - buf].color;
  // Without a lifetime the birth colour is held, which also avoids the division by lifeSteps
  // below.
  const i32 mode = p.lifeSteps == 0 ? 0 : params.mode;
  if (mode == 0) {
    color = WithAlpha(color, p.birthColor);
    return;
  }
  i32 c0[3];
  SplitRgb(p.birthColor, c0);
  // Age 25 of 100 gives t = 512. The product is widened to 64 bits first, as a large age times
  // 2048 would overflow 32.
  const i64 t = (static_cast<i64>(p.ageSteps) * 2048) / p.lifeSteps;
  u32 rgb = 0;
  for (int c = 0; c < 3; ++c) {
    i64 v;
    if (mode == 1) {
      v = c0[c] + ((static_cast<i64>(params.endRgb[c]) - c0[c]) * t) / 2048;
    } else if (t < params.midFixed) {
      v = c0[c] + ((static_cast<i64>(params.midRgb[c]) - c0[c]) * t) / params.midFixed;
    } else {
      // With midFixed 512, t = 1280 lies 768 into the remaining 1536, so the channel is half way
      // from mid to end.
      v = params.midRgb[c] +
          ((static_cast<i64>(params.endRgb[c]) - params.midRgb[c]) * (t - params.midFixed)) /
              (params.restFixed != 0 ? params.restFixed : 1);
    }
    rgb = (rgb << 8) | static_cast<u32>(Clamp255(v));
  }
  color = WithAlpha(color, rgb);
}

// --- Colorize-hsb -------------------------------------------------------------------

void ColorizeHsb::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadColorSet(e, params, &ReadHsbColorParam);
}

void ColorizeHsb::Prepare() {
  SplitHsb(params.startColorMin, params.minHsb);
  SplitHsb(params.startColorMax, params.maxHsb);
  SplitHsb(params.midColor, params.midHsb);
  SplitHsb(params.endColor, params.endHsb);
  // The mid position stays a plain fraction here, since UpdateParticle interpolates in floating
  // point, unlike Colorize.
  params.mode = ModeOf(params.colorType);
}

void ColorizeHsb::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  constexpr i32 kUnit = 1 << 20;
  // Saturation and brightness: a max below the min draws as if swapped; the
  // 32-bit product shifts logically.
  auto draw = [&](int c) {
    const u32 lo = static_cast<u32>(std::min(params.minHsb[c], params.maxHsb[c]));
    const u32 hi = static_cast<u32>(std::max(params.minHsb[c], params.maxHsb[c]));
    // A 10-bit difference times a 20-bit fraction fits in 32 bits. From 200 to 600, a draw of
    // 524288 (half of kUnit) adds 200 and gives 400.
    return lo + (((hi - lo) * static_cast<u32>(QTK::RandomRange(0, kUnit))) >> 20);
  };
  // Brightness, saturation and hue each take the next random number in this order; reordering them
  // would change the colours drawn from the same random sequence.
  const u32 bri = draw(2);
  const u32 sat = draw(1);
  // The hue shifts arithmetically, so that it may wrap round the circle.
  const u32 product = static_cast<u32>(params.maxHsb[0] - params.minHsb[0]) * static_cast<u32>(QTK::RandomRange(0, kUnit));
  const u32 hue = static_cast<u32>(params.minHsb[0] + (static_cast<i32>(product) >> 20)) & 4095u;
  // Here birthColor holds packed hue, saturation and brightness, while Colorize stores RGB in the
  // same field. A particle should therefore be driven by one of the two, not both.
  p.birthColor = (hue << 20) | ((sat & 1023u) << 10) | (bri & 1023u);
  ParticleState& s = p.state[buf];
  s.color = WithAlpha(s.color, QTK::HsvToRgb(p.birthColor));
}

void ColorizeHsb::UpdateParticle(Particle& p, int buf, RenderObj&) {
  u32& color = p.state[1 - buf].color;
  const i32 mode = p.lifeSteps == 0 ? 0 : params.mode;
  if (mode == 0) {
    color = WithAlpha(color, QTK::HsvToRgb(p.birthColor));
    return;
  }
  i32 c0[3];
  SplitHsb(p.birthColor, c0);
  const float f = static_cast<float>(p.ageSteps) / static_cast<float>(p.lifeSteps);
  // The same test as age / life < midPos without the division. At midPos 0 it is false for any age
  // from 0 up, so the branch dividing by midPos is not entered.
  const bool beforeMid = static_cast<float>(p.lifeSteps) * params.midPos > static_cast<float>(p.ageSteps);
  i32 out[3];
  for (int c = 0; c < 3; ++c) {
    const float start = static_cast<float>(c0[c]);
    const float mid = static_cast<float>(params.midHsb[c]);
    const float end = static_cast<float>(params.endHsb[c]);
    float v;
    // With midPos 0.25 and life 100, age 10 is 0.1 / 0.25 = 0.4 of the way to mid, and age 40 is
    // 0.15 / 0.75 = 0.2 of the way from mid to end.
    if (mode == 1)
      v = start + (end - start) * f;
    else if (beforeMid)
      v = start + (mid - start) * f / params.midPos;
    else
      v = mid + (end - mid) * (f - params.midPos) / (1.0f - params.midPos);
    // Hue is treated as a plain number, not as an angle: half way from 1000 to 20 is 510, not a
    // short step across zero. The clamp keeps each value inside its packed field.
    out[c] = std::clamp(QTK::SaturatingTrunc(static_cast<double>(v)), 0, 1023);
  }
  const u32 hsb = (static_cast<u32>(out[0]) << 20) | (static_cast<u32>(out[1]) << 10) | static_cast<u32>(out[2]);
  color = WithAlpha(color, QTK::HsvToRgb(hsb));
}

// --- Fade-in-out --------------------------------------------------------------------

void FadeInOut::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadFloatParam(e, Name(kNameFadeInTime), params.fadeInTime);
  ReadFloatParam(e, Name(kNameFadeOutTime), params.fadeOutTime);
  ReadFloatParam(e, Name(kNameFadeInAlpha), params.fadeInAlpha);
  ReadFloatParam(e, Name(kNameFadeOutAlpha), params.fadeOutAlpha);
}

void FadeInOut::Prepare() {
  // Written as a negated comparison so that NaN becomes 0 along with negative times.
  if (!(params.fadeInTime > 0)) params.fadeInTime = 0;
  if (!(params.fadeOutTime > 0)) params.fadeOutTime = 0;
  // The engine variable as it stands now, not the rate captured at loading.
  const float fps = static_cast<float>(Var::ParticlesFPS.Get());
  // Seconds become whole steps, rounded down: 0.5 s at 30 steps per second is 15.
  params.fadeInSteps = std::max(QTK::SaturatingTrunc(static_cast<double>(fps * params.fadeInTime)), 0);
  params.fadeOutSteps = std::max(QTK::SaturatingTrunc(static_cast<double>(fps * params.fadeOutTime)), 0);
  params.fadeSteps = Saturate32(static_cast<i64>(params.fadeInSteps) + params.fadeOutSteps);
  params.inAlpha = std::clamp(QTK::SaturatingTrunc(static_cast<double>(params.fadeInAlpha)), 0, 255);
  params.outAlpha = std::clamp(QTK::SaturatingTrunc(static_cast<double>(params.fadeOutAlpha)), 0, 255);
  params.alphaChange = params.outAlpha - params.inAlpha;
}

void FadeInOut::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  // With a fade-in the particle is born transparent and UpdateParticle raises it; without one it
  // starts at its full fade-in alpha.
  const u32 alpha = params.fadeInSteps == 0 ? static_cast<u32>(params.inAlpha) : 0u;
  u32& color = p.state[buf].color;
  color = (alpha << 24) | (color & 0x00FFFFFFu);
}

void FadeInOut::UpdateParticle(Particle& p, int buf, RenderObj&) {
  const i64 life = p.lifeSteps;
  if (life == 0) return;
  const i64 a = p.ageSteps;
  i64 alpha;
  // Example: life 100, fade-in 20 steps to alpha 200, fade-out 30 steps from alpha 100. Age 10
  // gives 100, age 45 gives 200 - 25 * 100 / 50 = 150, and age 85 gives 15 * 100 / 30 = 50. The
  // parts meet at age 20 with 200 and at age 70 with 100.
  if (a < params.fadeInSteps) {
    alpha = params.inAlpha * a / params.fadeInSteps;
  } else if (a <= life - params.fadeOutSteps && life > params.fadeSteps) {
    alpha = params.inAlpha + ((a - params.fadeInSteps) * params.alphaChange) / (life - params.fadeSteps);
  } else if (params.fadeOutSteps == 0) {
    alpha = params.outAlpha;
  } else {
    alpha = ((life - a) * params.outAlpha) / params.fadeOutSteps;
  }
  u32& color = p.state[1 - buf].color;
  // An age past the end of life makes the fade-out value negative; the clamp turns it into 0
  // before it is shifted into the top byte.
  color = (static_cast<u32>(Clamp255(alpha)) << 24) | (color & 0x00FFFFFFu);
}

// --- Rotate ---------------------------------------------------------------------------

void Rotate::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadRangeParam(e, Name(kNameStartRpm), params.startRpmMin, params.startRpmMax);
  ReadRangeParam(e, Name(kNameEndRpm), params.endRpmMin, params.endRpmMax);
}

void Rotate::Prepare() {
  // One revolution per minute is 360 / 60 = 6 degrees per second. The scaling is done in place, so
  // a second Prepare on the same values would multiply them again.
  params.startRpmMin *= 6;
  params.startRpmMax *= 6;
  params.endRpmMin *= 6;
  params.endRpmMax *= 6;
}

void Rotate::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  const float s = RandomFloat(params.startRpmMin, params.startRpmMax);
  const float e = RandomFloat(params.endRpmMin, params.endRpmMax);
  // Added rather than assigned, so angular velocity already in the state is kept.
  p.state[buf].angVel += s;
  p.angVelDelta = s - e;
}

void Rotate::UpdateParticle(Particle& p, int buf, RenderObj&) {
  if (p.lifeSteps == 0) return;
  p.state[1 - buf].angVel += p.angVelDelta / static_cast<float>(p.lifeSteps);
}

// --- Texture frames ---------------------------------------------------------------------

void TexturePickFrame::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  std::string mode;
  if (ReadStringParam(e, Name(kNameTextureAnim), mode)) params.animMode = ParseAnimMode(mode);
}

void TexturePickFrame::InitParticle(Particle& p, int, std::vector<Particle>&, Behavior* emitter) {
  i32 fx, fy;
  GridOf(emitter, fx, fy);
  // Cycle-once begins at the first frame for each particle and leaves the shared counter alone.
  if (params.animMode == kAnimCycleOnce) {
    p.frameX = 0;
    p.frameY = 0;
    return;
  }
  // The counter belongs to the behaviour, not the particle, so successive births take successive
  // frames. Read as unsigned it stays non-negative after WrapAdd passes the largest i32.
  const i64 count = static_cast<u32>(params.frameCounter);
  SetFrame(p, params.animMode, count, fx, fy);
  if (params.animMode != kAnimRandom) params.frameCounter = QTK::Detail::WrapAdd(params.frameCounter, 1);
}

void TextureAnimate::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  std::string mode;
  if (ReadStringParam(e, Name(kNameTextureAnim), mode)) params.animMode = ParseAnimMode(mode);
  ReadIntParam(e, Name(kNameTextureFps), params.framesPerSecond);
}

void TextureAnimate::UpdateParticle(Particle& p, int, RenderObj& system) {
  const i64 rate = GetStepRate();
  // f is the frame count at this age and fp the one a step earlier; the frame is set just when
  // they differ. At 10 frames and 30 steps per second, age 2 gives 0 and 0, age 3 gives 1 and 0.
  // In random mode this holds a drawn frame until the next change instead of redrawing at each
  // step.
  const i64 f = (static_cast<i64>(params.framesPerSecond) * p.ageSteps) / rate;
  const i64 fp = (static_cast<i64>(params.framesPerSecond) * (static_cast<i64>(p.ageSteps) - 1)) / rate;
  if (f == fp) return;
  i32 fx, fy;
  // No emitter is passed to an update, so it is looked up through the index stored on the
  // particle.
  GridOf(system.GetBehavior(p.emitterIndex), fx, fy);
  SetFrame(p, params.animMode, f, fx, fy);
}

}  // namespace Particles
}  // namespace VNX
