// Random numbers: the process-wide generator behind IRandomGenerator (a
// Mersenne-twister variant whose whole state is saved with the game), and the
// old C runtime's rand() sequence that seeds it.
#pragma once
#include <memory>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IPersistStream;

// The old C runtime generator: state = state * 214013 + 2531011 (mod 2^32), each
// draw (state >> 16) & 0x7FFF. One state per thread, 1 before the first seed.
void CrtSrand(u32 seed);
i32 CrtRand();

// The same sequence as a value, for code that must not disturb the thread's state.
struct CrtRandState {
  u32 state = 1;
  i32 Next() {
    state = state * 214013u + 2531011u;
    return static_cast<i32>((state >> 16) & 0x7FFF);
  }
};

class IRandomGenerator {
 public:
  virtual ~IRandomGenerator() = default;
  // A value in min .. max - 1; min itself (drawing nothing) when min >= max.
  virtual i32 Range(i32 min, i32 max) = 0;
  // Range(0, max).
  virtual i32 Random(i32 max) = 0;
  // Normally 0 .. 2147483647.
  virtual i32 Next() = 0;
  virtual void Seed(u32 seed) = 0;
  // Saves or restores the whole state, so that a loaded game continues the same
  // sequence.
  virtual void Persist(IPersistStream* stream) = 0;
};

class RandomGenMercenneTwister : public IRandomGenerator {
 public:
  static constexpr i32 kWords = 624;
  // The position is a byte offset; this one means every word has been handed out.
  static constexpr i32 kEndPosition = kWords * 4;

  RandomGenMercenneTwister() { Seed(0); }

  i32 Range(i32 min, i32 max) override;
  i32 Random(i32 max) override { return Range(0, max); }
  i32 Next() override;
  // Also reseeds the calling thread's C runtime generator.
  void Seed(u32 seed) override;
  // Section "RandomGenMercenneTwister", the position as Int32, then the 624 words
  // as UInt32: 2500 bytes. Reading changes the generator only when the whole
  // state was read and the position is valid (else Persist::ExInvalidValue).
  void Persist(IPersistStream* stream) override;

  // The saved form: the position (Int32) then the 624 words (UInt32).
  i32 GetPosition() const { return m_position; }
  const u32* GetState() const { return m_state; }
  // Restores a saved state; false (nothing changed) when the position is not a
  // multiple of 4 from 0 to 2496.
  bool SetState(i32 position, const u32* words);

 private:
  void Regenerate();

  i32 m_position = kEndPosition;
  u32 m_state[kWords] = {};
};

// A new generator seeded with 0, owned by the caller.
std::unique_ptr<IRandomGenerator> CreateMersenneTwister();

// Creates the process-wide generator and seeds it with the millisecond tick count.
// Each of its calls runs whole under its own lock, so threads may draw at once.
void CreateRandomGenerator();
void DestroyRandomGenerator();
// The process-wide generator, or null before CreateRandomGenerator.
IRandomGenerator* GetRandomGenerator();

// Forwarders to the process-wide generator; they throw ExCritical when it has not
// been created.
void SeedRandom(u32 seed);
i32 RandomRange(i32 min, i32 max);
i32 RandomMax(i32 max);
i32 RandomNext();

}  // namespace QTK
