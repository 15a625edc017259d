// The realm's second pathfinder: no search, one straight segment from the
// start to the first destination inside the map, walked in steps regardless of
// passability. Scripts use it to move an object in a straight line.
#pragma once
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class Terrain;

class StraightLinePF : public IPathfinder {
 public:
  static constexpr QTK::u32 kClassId = 0x736c7066;  // 'slpf'

  static StraightLinePF* Create(Realm* realm);
  StraightLinePF() = default;
  ~StraightLinePF() override;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                  QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) override;
  // A missing height on one end is taken from the ground under it when the
  // other end has one.
  IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                    QTK::i32 radius, QTK::i32 pfClass) override;
  void InvalidateArea(const QTK::Box&) override {}
  Realm* GetRealm() override { return m_realm; }

 private:
  // The realm's terrain when it has an allocated one.
  const Terrain* GetTerrain() const;
  bool InsideMap(const QTK::Point& p) const;

  Realm* m_realm = nullptr;
};

class StraightLinePath : public IPath {
 public:
  static constexpr QTK::u32 kClassId = 0x736c7074;  // 'slpt'

  StraightLinePath() = default;
  ~StraightLinePath() override;
  StraightLinePath(const QTK::Point& start, const QTK::Point& end, QTK::i32 step, QTK::i32 stepTime,
                   QTK::i32 radius, QTK::i32 pfClass);

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) override;
  QTK::Point GetPosition() override { return m_position; }
  QTK::Point GetTarget() override { return m_end; }
  bool IsPartial() override { return false; }
  QTK::Point GetEndPoint() override { return m_end; }
  void GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) override;
  QTK::i32 GetStatus() override;
  void GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) override;
  GameObject* GetDestlockObject() override { return nullptr; }
  void TruncateToLength(QTK::i32) override {}
  bool IntersectsBox(const QTK::Box&) override { return false; }
  void RequestReplan() override {}
  bool NeedsReplan() override { return false; }
  void Replan() override {}
  QTK::Point GetPoint(QTK::i32 index) override;
  QTK::i32 GetPointCount() override { return 2; }
  void GetRoute(PathRoute& out, bool& outPartial) override;
  void SetRoute(const PathRoute& route, bool partial) override;

 private:
  void ComputeStepVector();

  bool m_started = false;
  QTK::Point m_start;
  QTK::Point m_end;
  QTK::i32 m_step = 0;
  QTK::i32 m_stepTime = 0;
  QTK::i32 m_radius = 0;
  QTK::i32 m_pfClass = 0;
  QTK::Point m_position;
  QTK::Point m_stepVector;
};

}  // namespace ZMB
