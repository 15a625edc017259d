// A decorator that counts path requests by their straight-line length before
// passing them on, and logs the histogram in "PFStats" when it is destroyed.
// No realm builds one; a save game can restore one around any pathfinder.
#pragma once
#include <vector>

#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class StatsPathfinder : public IPathfinder, public IPathfinderDecorator {
 public:
  static constexpr QTK::u32 kClassId = 0x70667374;  // 'pfst'
  // Buckets 0 to 29 cover every 32-bit distance.
  static constexpr QTK::i32 kBuckets = 30;

  StatsPathfinder() = default;
  // Owns the inner pathfinder (which may be null: then nothing is forwarded).
  explicit StatsPathfinder(IPathfinder* inner);
  // Destroys the inner pathfinder, then reports.
  ~StatsPathfinder() override;
  StatsPathfinder(const StatsPathfinder&) = delete;
  StatsPathfinder& operator=(const StatsPathfinder&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                  QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) override;
  IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                    QTK::i32 radius, QTK::i32 pfClass) override;
  void InvalidateArea(const QTK::Box& changed) override;
  Realm* GetRealm() override;

  IPathfinder* GetInner() const override { return m_inner; }
  const std::vector<QTK::u32>& GetHistogram() const { return m_histogram; }

  // 0 below 10 units, else 1 + floor(log2(d / 10)).
  static QTK::i32 BucketOf(QTK::u32 distance);
  // The bounds of a bucket: [0, 10) for bucket 0, else [10 x 2^(i-1), 10 x 2^i).
  static QTK::i64 BucketLow(QTK::i32 bucket);
  static QTK::i64 BucketHigh(QTK::i32 bucket);

 private:
  void Count(const QTK::Point& from, const QTK::Point& to);
  void Report() const;

  IPathfinder* m_inner = nullptr;
  std::vector<QTK::u32> m_histogram;
};

}  // namespace ZMB
