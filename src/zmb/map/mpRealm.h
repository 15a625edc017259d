// A realm: one playable map, itself a game object of the script class "Realm".
// It owns its terrain, its two object maps (the main map, and the map of small
// objects while the level editor is not active), its diplomacy and two flags.
// The game session holds the current realm; objects find their map through it.
#pragma once
#include <string>

#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

class Terrain;
class SceneParams;
class IDiplomacy;
struct PathfindSettings;

class Realm : public GameObject {
 public:
  static constexpr QTK::u32 kClassId = 0x63697479;  // "city"
  static constexpr QTK::i32 kMainMapReserve = 4;
  static constexpr QTK::i32 kSmallMapReserve = 16;
  static bool RegisterClass();

  // A realm of the folder over the terrain (taken over): the game-object part
  // of the class "Realm", both maps sized to the terrain, a fresh diplomacy.
  Realm(const std::string& folder, Terrain* terrain);
  // The persistence factory's realm: no class instance, no components.
  Realm();
  // Both flags are set first, so that objects destroyed with the maps stamp
  // and remove nothing; then the components go in their order.
  ~Realm() override;

  QTK::u32 GetClassId() override { return kClassId; }

  Terrain* GetTerrain() const { return m_terrain; }
  IMap* GetMainMap() const { return m_mainMap; }
  IMap* GetSmallObjectsMap() const { return m_smallMap; }
  IDiplomacy* GetDiplomacy() const { return m_diplomacy; }
  SceneParams* GetSceneParams() const { return m_sceneParams; }
  PathfindSettings* GetPathfindSettings() const { return m_pfSettings; }
  // Takes the loaded settings over (freeing any before) and points them and
  // the terrain at each other.
  void SetPathfindSettings(PathfindSettings* settings);
  const std::string& GetFolder() const { return m_folder; }
  void SetFolder(const std::string& folder) { m_folder = folder; }
  // (0, 0)-(terrain width, terrain height), no z; empty without a terrain.
  QTK::Box GetMapBox() const;
  void SuspendPassEdits() { m_passEditsSuspended = true; }
  bool IsPassEditSuspended() const { return m_passEditsSuspended; }
  bool IsShuttingDown() const { return m_shuttingDown; }
  // Stamps the surfaces of the kinds in the flags (bit k for kind k) of every
  // object near the box again; a pass kind first rebuilds the pass layer in
  // the box from heights and water (mpRealmSurfaces.cpp).
  void ReapplySurfaces(QTK::i32 flags, const QTK::Box& box);
  // Ends suspended pass edits and stamps every kind again around the box.
  void ReapplyAllSurfaces(const QTK::Box& box);

 private:
  std::string m_folder;
  Terrain* m_terrain = nullptr;
  IMap* m_mainMap = nullptr;
  IMap* m_smallMap = nullptr;
  SceneParams* m_sceneParams = nullptr;
  PathfindSettings* m_pfSettings = nullptr;
  bool m_passEditsSuspended = false;
  bool m_shuttingDown = false;
  IDiplomacy* m_diplomacy = nullptr;
};

}  // namespace ZMB
