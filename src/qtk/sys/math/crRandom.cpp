#include "qtk/sys/math/crRandom.h"

#include <time.h>

#include <cstring>
#include <mutex>

#include "qtk/sys/crException.h"

namespace QTK {

namespace {

thread_local CrtRandState t_crtRand;

// The process-wide generator is drawn from by the game-logic thread and by
// main-thread scripts at once; each call runs whole under the generator's own
// lock, so the sequence is the plain generator's.
class LockedRandomGenerator : public IRandomGenerator {
 public:
  i32 Range(i32 min, i32 max) override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_generator.Range(min, max);
  }
  i32 Random(i32 max) override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_generator.Random(max);
  }
  i32 Next() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_generator.Next();
  }
  void Seed(u32 seed) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_generator.Seed(seed);
  }
  void Persist(IPersistStream* stream) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_generator.Persist(stream);
  }

 private:
  std::mutex m_lock;
  RandomGenMercenneTwister m_generator;
};

IRandomGenerator* g_randomGenerator = nullptr;

IRandomGenerator& Generator() {
  if (!g_randomGenerator) QTK_THROW(ExCritical("the random generator has not been created"));
  return *g_randomGenerator;
}

u32 TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u);
}

}  // namespace

void CrtSrand(u32 seed) { t_crtRand.state = seed; }

i32 CrtRand() { return t_crtRand.Next(); }

void RandomGenMercenneTwister::Seed(u32 seed) {
  CrtSrand(seed);
  for (u32& word : m_state) {
    const u32 high = static_cast<u32>(CrtRand());
    const u32 low = static_cast<u32>(CrtRand());
    word = (high << 16) + low;
  }
  m_position = 0;
}

void RandomGenMercenneTwister::Regenerate() {
  constexpr u32 kMatrix = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;
  for (i32 k = 0; k < kWords; ++k) {
    const u32 y = (m_state[k] & kUpper) | (m_state[(k + 1) % kWords] & kLower);
    m_state[k] = m_state[(k + 397) % kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  m_position = 0;
}

i32 RandomGenMercenneTwister::Next() {
  if (m_position >= kEndPosition) Regenerate();
  const u32 word = m_state[m_position / 4];
  m_position += 4;
  // Negative words are negated; 0x80000000 stays -2147483648.
  return static_cast<i32>(static_cast<i32>(word) < 0 ? 0u - word : word);
}

i32 RandomGenMercenneTwister::Range(i32 min, i32 max) {
  if (min >= max) return min;
  // A 64-bit span, so that a range wider than 2^31 - 1 still works, and a
  // non-negative remainder, so that the one negative output (-2^31) stays inside
  // the range. For every other case this is Next() % (max - min) + min.
  const i64 span = static_cast<i64>(max) - min;
  i64 r = static_cast<i64>(Next()) % span;
  if (r < 0) r += span;
  return static_cast<i32>(min + r);
}

bool RandomGenMercenneTwister::SetState(i32 position, const u32* words) {
  if (!words || position < 0 || position > kEndPosition || position % 4 != 0) return false;
  m_position = position;
  std::memcpy(m_state, words, sizeof(m_state));
  return true;
}

std::unique_ptr<IRandomGenerator> CreateMersenneTwister() { return std::make_unique<RandomGenMercenneTwister>(); }

void CreateRandomGenerator() {
  auto* generator = new LockedRandomGenerator();
  delete g_randomGenerator;
  g_randomGenerator = generator;
  g_randomGenerator->Seed(TickCountMs());
}

void DestroyRandomGenerator() {
  delete g_randomGenerator;
  g_randomGenerator = nullptr;
}

IRandomGenerator* GetRandomGenerator() { return g_randomGenerator; }

void SeedRandom(u32 seed) { Generator().Seed(seed); }
i32 RandomRange(i32 min, i32 max) { return Generator().Range(min, max); }
i32 RandomMax(i32 max) { return Generator().Random(max); }
i32 RandomNext() { return Generator().Next(); }

}  // namespace QTK
