/*
 * Builds and tears down a realm and connects it to the game session. During static initialisation
 * it registers the class with the persistence factory and installs the callbacks through which the
 * session reaches a realm's maps and components. The constructor sizes both maps from the terrain,
 * and the two setters take ownership of what they are given. The destructor leaves the freeing to
 * FreeComponents, where the order matters because components refer to one another.
 */
#include "zmb/map/mpRealm.h"

#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obDiplomacy.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {

namespace {
const bool g_realmRegistered = Realm::RegisterClass();

// What the game session asks of its realm.
const bool g_realmOpsInstalled = [] {
  RealmOps ops;
  ops.destroy = [](Realm* realm) { realm->Destroy(1); };
  ops.toPersistent = [](Realm* realm) -> QTK::IPersistent* { return realm; };
  // An object of another class comes back as null.
  ops.fromPersistent = [](QTK::IPersistent* object) -> Realm* { return dynamic_cast<Realm*>(object); };
  ops.name = [](Realm* realm) { return realm->GetFolder(); };
  ops.map = [](Realm* realm, bool small) { return small ? realm->GetSmallObjectsMap() : realm->GetMainMap(); };
  ops.components = [](Realm* realm, std::vector<QTK::IPersistent*>& out) {
    for (QTK::IPersistent* part :
         std::initializer_list<QTK::IPersistent*>{realm->GetMainMap(), realm->GetSmallObjectsMap(),
                                                  realm->GetSceneParams(), realm->GetDiplomacy(),
                                                  realm->GetStraightLinePathfinder(), realm->GetDestlockPathfinder()})
      if (part) out.push_back(part);
  };
  ops.heldByAnother = [](QTK::IPersistent* object) { return IsHeldInner(object); };
  SetRealmOps(ops);
  return true;
}();
}  // namespace

bool Realm::RegisterClass() {
  QTK::GetPersistFactory()->Register(kClassId, []() -> QTK::IPersistent* { return new Realm(); });
  return true;
}

Realm::Realm() = default;

void Realm::SetSceneParams(SceneParams* params) {
  // Setting the same record again must stop here, or the delete below would free the record about
  // to be stored.
  if (params == m_sceneParams) return;
  delete m_sceneParams;
  m_sceneParams = params;
}

Realm::Realm(const std::string& folder, Terrain* terrain)
    : GameObject(CreateLuaClassInstance(QTK::StringId("Realm"), -1), false),
      m_folder(folder),
      m_terrain(terrain),
      m_diplomacy(Diplomacy::Create()) {
  // GetMapBox reads m_terrain, which the initialiser list has already set; with a null terrain
  // both maps get the size (0, 0).
  const QTK::Box box = GetMapBox();
  const QTK::Point size(box.max.x, box.max.y);
  m_mainMap = CreateMap(size, kMainMapReserve);
  m_smallMap = CreateMap(size, kSmallMapReserve);
  // The realm is no object of another realm's map: construction detached it
  // into the current realm's map, which would destroy it with itself.
  if (IMap* map = GetMap()) map->ForgetObject(this);
}

Realm::~Realm() { FreeComponents(); }

// Each pointer is nulled once its component is gone, so a second call finds nothing left to free.
void Realm::FreeComponents() {
  m_passEditsSuspended = true;
  m_shuttingDown = true;
  delete m_sceneParams;
  m_sceneParams = nullptr;
  // Objects destroyed with a map still find it while it goes.
  if (m_mainMap) m_mainMap->Destroy(1);
  m_mainMap = nullptr;
  if (m_smallMap) m_smallMap->Destroy(1);
  m_smallMap = nullptr;
  // The settings outlive the terrain by a few steps, so the terrain's link to them is cut before
  // it is deleted.
  if (m_terrain) m_terrain->pathfindSettings = nullptr;
  delete m_terrain;
  m_terrain = nullptr;
  if (m_straightPF) m_straightPF->Destroy(1);
  m_straightPF = nullptr;
  if (m_destlockPF) m_destlockPF->Destroy(1);
  m_destlockPF = nullptr;
  delete m_pfSettings;
  m_pfSettings = nullptr;
  if (m_diplomacy) m_diplomacy->Destroy();
  m_diplomacy = nullptr;
}

void Realm::SetPathfindSettings(PathfindSettings* settings) {
  if (settings == m_pfSettings) return;
  delete m_pfSettings;
  m_pfSettings = settings;
  // Both directions of the link are set here; passing null leaves the terrain with no settings.
  if (m_pfSettings) m_pfSettings->terrain = m_terrain;
  if (m_terrain) m_terrain->pathfindSettings = m_pfSettings;
}

QTK::Box Realm::GetMapBox() const {
  if (!m_terrain) return QTK::Box(QTK::Point(0, 0), QTK::Point(0, 0));
  return m_terrain->GetMapBox();
}

}  // namespace ZMB
