// A realm: one playable map, itself a game object of the script class "Realm".
// It owns its terrain, its two object maps (the main map, and the map of small
// objects while the level editor is not active), its scene parameters, its
// pathfinders and their settings, its diplomacy and two flags. The game session
// holds the current realm; objects find their map through it.
//
// A realm is loaded from a folder of layer files that share a base name and
// are found by their endings (mpRealmLoad.cpp): ".terrain" (ground heights),
// ".visible.terrain" (drawn heights, optional), ".type", ".road" and ".water",
// beside "terrain.ini".
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

class Terrain;
class SceneParams;
class IDiplomacy;
class IPathfinder;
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
  // A realm loaded from the folder (see Load): a missing data file, a broken
  // layer file or a failure of the pathfinding settings throws out of here,
  // and whatever was built is released.
  explicit Realm(const std::string& folder);
  // The persistence factory's realm: no class instance, no components.
  Realm();
  // Both flags are set first, so that objects destroyed with the maps stamp
  // and remove nothing; then the components go in their order.
  ~Realm() override;

  QTK::u32 GetClassId() override { return kClassId; }
  // Both directions; reading checks what it reads (the maps' size against the
  // terrain's, the folder text as its bytes arrive).
  void Persist(QTK::IPersistStream* stream) override;

  // Loads the folder into a new terrain, both maps, the scene parameters and
  // the pathfinding settings. A missing required file is logged in "realm"
  // and throws; a missing visible-heights file is logged and the ground
  // heights serve in its place.
  void Load(const std::string& folder);
  // The part before the first '.' of the first file of the folder whose name
  // ends in ".terrain"; empty when there is none.
  std::string GetFileStem() const;
  // The names of the folder's files (not folders), in the file system's order.
  static std::vector<std::string> ListFolder(const std::string& folder);
  // The first name whose part from its first '.' on is exactly the ending;
  // empty when none is.
  static std::string FindByEnding(const std::vector<std::string>& names, const char* ending);

  // The level editor: entering gathers the small objects into the main map,
  // leaving sorts them back (each keeps its enum flags and position).
  void OnEditorEnter();
  void OnEditorLeave();
  void MoveBetweenMaps(GameObject* object, bool small);

  Terrain* GetTerrain() const { return m_terrain; }
  IMap* GetMainMap() const { return m_mainMap; }
  IMap* GetSmallObjectsMap() const { return m_smallMap; }
  IDiplomacy* GetDiplomacy() const { return m_diplomacy; }
  SceneParams* GetSceneParams() const { return m_sceneParams; }
  // Takes the record over; the old one is destroyed.
  void SetSceneParams(SceneParams* params);
  PathfindSettings* GetPathfindSettings() const { return m_pfSettings; }
  IPathfinder* GetStraightLinePathfinder() const { return m_straightPF; }
  IPathfinder* GetDestlockPathfinder() const { return m_destlockPF; }
  // Replaces the pathfinders with new ones over this realm: the straight-line
  // pathfinder, then the grid search inside the destination lock (defined
  // with the pathfinding library).
  void CreatePathfinders();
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
  // Frees every component in the destructor's order (both flags set first).
  void FreeComponents();

  std::string m_folder;
  Terrain* m_terrain = nullptr;
  IMap* m_mainMap = nullptr;
  IMap* m_smallMap = nullptr;
  SceneParams* m_sceneParams = nullptr;
  IPathfinder* m_straightPF = nullptr;
  IPathfinder* m_destlockPF = nullptr;
  PathfindSettings* m_pfSettings = nullptr;
  bool m_passEditsSuspended = false;
  bool m_shuttingDown = false;
  IDiplomacy* m_diplomacy = nullptr;
};

}  // namespace ZMB
