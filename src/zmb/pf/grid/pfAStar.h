// The realm's grid pathfinder: a 4-way A* search over the 50-unit pass cells
// from the cell nearest the start to any of the cells nearest the destinations,
// within the search depth of the pathfinding class. The cell chain it finds is
// smoothed into a few points and handed to a new CPath. When the depth runs out
// first, the path goes to the cell that came closest and re-plans on arrival.
//
// The pathfinder remembers the paths it made that are still alive, so that a
// change of passability makes exactly the paths that cross it re-plan. Its
// scratch state (open list, parent grid, containers) is kept between searches,
// which therefore must not overlap: callers hold the global Lua lock.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "zmb/pf/grid/pfGrid.h"
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class CPath;
class Terrain;
struct PathfindSettings;

class AStarPathfinder : public IPathfinder {
 public:
  static constexpr QTK::u32 kClassId = 0x70746672;  // 'ptfr'

  // A pathfinder over the realm's terrain and settings.
  static AStarPathfinder* Create(Realm* realm);
  // The persistence factory's pathfinder: no realm, no grid.
  AStarPathfinder();
  // Leaves the live paths to their callers; they can no longer re-plan.
  ~AStarPathfinder() override;
  AStarPathfinder(const AStarPathfinder&) = delete;
  AStarPathfinder& operator=(const AStarPathfinder&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                  QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) override;
  IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                    QTK::i32 radius, QTK::i32 pfClass) override;
  // Each live path whose remaining route meets the box re-plans at its next
  // step. Nothing for a single-point or inverted box.
  void InvalidateArea(const QTK::Box& changed) override;
  Realm* GetRealm() override { return m_realm; }

  // The live set: a path joins it when it is made or read with this owner and
  // leaves it in its destructor.
  void AdoptPath(CPath* path) { m_livePaths.insert(path); }
  void ForgetPath(CPath* path) { m_livePaths.erase(path); }
  const std::set<CPath*>& GetLivePaths() const { return m_livePaths; }

  // Measurements for the benchmarks: cells expanded by the last search, and the
  // bytes held by the parent grid and the open list.
  QTK::u32 GetLastExpansions() const { return m_lastExpansions; }
  size_t GetScratchBytes() const;

 private:
  struct OpenEntry {
    QTK::i32 x;
    QTK::i32 y;
    QTK::i32 g;
    QTK::u32 f;
  };
  struct CellLess {
    bool operator()(const PathCell& a, const PathCell& b) const { return a.x != b.x ? a.x < b.x : a.y < b.y; }
  };

  // One parent direction per cell, two cells a byte (even x in the high
  // nibble), cleared only over the rectangle the last search touched.
  struct ParentGrid {
    QTK::i32 minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::vector<QTK::u8> data;
    QTK::i32 stride = 0;
    const Terrain* terrain = nullptr;
    QTK::u8 mask = 0;

    void Init(const Terrain* t);
    void ClearDirty();
    // Stores the direction in a cell that is inside the grid, passes the mask
    // and has not been visited.
    bool Mark(const PathCell& c, QTK::u8 direction);
    QTK::u8 Get(const PathCell& c) const;
  };

  // Takes the realm's terrain and settings and sizes the parent grid for them.
  void Bind(Realm* realm);
  // Binds again when the realm's terrain, its size or its settings changed.
  void Refresh();
  void PushOpen(const OpenEntry& entry);
  OpenEntry PopOpen();
  bool Open(const PathCell& c, QTK::u8 direction, QTK::i32 g);
  IPath* MakePath(const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step, QTK::i32 stepTime,
                  QTK::i32 radius, QTK::i32 pfClass, PathRoute route, bool partial);

  Realm* m_realm = nullptr;
  Terrain* m_terrain = nullptr;
  PathfindSettings* m_settings = nullptr;
  std::set<CPath*> m_livePaths;
  ParentGrid m_parents;
  std::vector<OpenEntry> m_open;
  PathCell m_best;
  QTK::u32 m_bestH = 0;
  PathCell m_goal;
  std::map<PathCell, QTK::Point, CellLess> m_destinations;
  std::vector<PathCell> m_chain;
  PathRoute m_route;
  QTK::u32 m_lastExpansions = 0;
};

}  // namespace ZMB
