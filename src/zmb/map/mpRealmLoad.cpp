// Loading a realm from its folder, and the realm's save-game record.
#include <cstring>
#include <memory>
#include <unordered_set>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obDiplomacy.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/grid/pfSettings.h"

namespace ZMB {

namespace {

// A required data file is missing: the text goes to the log, the exception
// carries only where it was raised.
[[noreturn]] void FailMissing(const char* text) {
  QTK_LOG_ERROR(g_dcRealm, "(%d) : %s", 0, text);
  QTK_THROW(QTK::Exception());
}

// A new settings record, zero-filled and loaded from the data tree.
PathfindSettings* LoadPathfindSettings() {
  std::unique_ptr<PathfindSettings> settings(new PathfindSettings());
  settings->Load();
  return settings.release();
}

// Reads an object reference that must be null or a T.
template <class T>
T* ReadTyped(QTK::IPersistStream* stream, const char* what) {
  QTK::IPersistent* read = stream->ObjectRef(nullptr);
  if (!read) return nullptr;
  T* typed = dynamic_cast<T*>(read);
  if (!typed) QTK_THROW(QTK::Persist::ExInvalidValue(what));
  return typed;
}

}  // namespace

Realm::Realm(const std::string& folder)
    : GameObject(CreateLuaClassInstance(QTK::StringId("Realm"), -1), false), m_diplomacy(Diplomacy::Create()) {
  // The realm is no object of another realm's map (see the other constructor).
  if (IMap* map = GetMap()) map->ForgetObject(this);
  try {
    Load(folder);
  } catch (...) {
    FreeComponents();
    throw;
  }
}

std::vector<std::string> Realm::ListFolder(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::vector<std::string> names;
  try {
    for (QTK::RCPtr<QTK::FS::IEnum> listing = QTK::FS::Enum(path.c_str()); listing->IsValid(); listing->Next())
      if (!(listing->GetAttributes() & QTK::FS::aFolder)) names.emplace_back(listing->GetName());
  } catch (const QTK::FS::Exception&) {
    // A folder that cannot be listed holds no data files.
  }
  return names;
}

std::string Realm::FindByEnding(const std::vector<std::string>& names, const char* ending) {
  for (const std::string& name : names) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ending) == 0) return name;
  }
  return std::string();
}

std::string Realm::GetFileStem() const {
  // Here any name that ends in ".terrain" counts, not only one whose part
  // from its first '.' on is exactly that.
  static const std::string ending = ".terrain";
  for (const std::string& name : ListFolder(m_folder))
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      return name.substr(0, name.find('.'));
  return std::string();
}

void Realm::Load(const std::string& folder) {
  m_folder = folder;
  if (m_folder.empty() || m_folder.back() != '/') m_folder += '/';
  const std::vector<std::string> names = ListFolder(m_folder);
  // Each ending is looked up and tested before the next.
  auto find = [&](const char* ending) {
    const std::string name = FindByEnding(names, ending);
    return name.empty() ? std::string() : m_folder + name;
  };
  const std::string ground = find(".terrain");
  if (ground.empty()) FailMissing("Missing realm-heightmap file.");
  std::string visible = find(".visible.terrain");
  if (visible.empty()) {
    QTK_LOG_ERROR(g_dcRealm, "(%d) : %s", 0, "Missing realm-visible-heightmap file.");
    visible = ground;
  }
  const std::string types = find(".type");
  if (types.empty()) FailMissing("Missing realm-typemap files.");
  const std::string road = find(".road");
  if (road.empty()) FailMissing("Missing realm-roadmap files.");
  const std::string water = find(".water");
  if (water.empty()) FailMissing("Missing realm-watermap files.");

  std::unique_ptr<Terrain> terrain(new Terrain());
  terrain->Load(ground.c_str(), visible.c_str(), water.c_str(), types.c_str(), road.c_str());
  // The components are built before any is replaced, so a failure leaves the
  // realm as it was.
  const QTK::Point size(terrain->mapWidth, terrain->mapHeight, QTK::kNoHeight);
  std::unique_ptr<IMap, void (*)(IMap*)> mainMap(CreateMap(size, kMainMapReserve), [](IMap* m) { m->Destroy(1); });
  std::unique_ptr<IMap, void (*)(IMap*)> smallMap(CreateMap(size, kSmallMapReserve), [](IMap* m) { m->Destroy(1); });
  std::unique_ptr<SceneParams> sceneParams(SceneParams::CreateForRealm());
  std::unique_ptr<PathfindSettings> settings(LoadPathfindSettings());

  if (m_mainMap) m_mainMap->Destroy(1);
  m_mainMap = mainMap.release();
  if (m_smallMap) m_smallMap->Destroy(1);
  m_smallMap = smallMap.release();
  delete m_sceneParams;
  m_sceneParams = sceneParams.release();
  if (m_terrain) m_terrain->pathfindSettings = nullptr;
  delete m_terrain;
  m_terrain = terrain.release();
  delete m_pfSettings;
  m_pfSettings = nullptr;
  SetPathfindSettings(settings.release());
  CreatePathfinders();
}

void Realm::Persist(QTK::IPersistStream* stream) {
  stream->Section("Realm");
  GameObject::Persist(stream);
  const bool reading = !stream->IsWriting();
  if (reading) {
    // Reading placed the object part; a realm is in no map.
    if (IMap* map = GetMap()) map->ForgetObject(this);
    if (m_terrain) m_terrain->pathfindSettings = nullptr;
    delete m_terrain;
    m_terrain = nullptr;
    delete m_pfSettings;
    m_pfSettings = nullptr;
    m_terrain = new Terrain();
    SetPathfindSettings(LoadPathfindSettings());
  }
  m_terrain->Persist(stream);

  if (!reading) {
    stream->ObjectRef(m_mainMap);
    stream->ObjectRef(m_smallMap);
  } else {
    // Outside input: two distinct maps of the terrain's size (the load makes
    // them from it); the realm owns whatever it has taken when a later check fails.
    if (IMap* map = ReadTyped<IMap>(stream, "realm main map")) {
      if (m_mainMap && m_mainMap != map) m_mainMap->Destroy(1);
      m_mainMap = map;
    }
    if (IMap* map = ReadTyped<IMap>(stream, "realm small-objects map")) {
      if (map == m_mainMap) QTK_THROW(QTK::Persist::ExInvalidValue("realm map listed twice"));
      if (m_smallMap && m_smallMap != map) m_smallMap->Destroy(1);
      m_smallMap = map;
    }
    for (IMap* map : {m_mainMap, m_smallMap}) {
      const QTK::Point size = map ? map->GetSize() : QTK::Point(-1, -1);
      if (size.x != m_terrain->mapWidth || size.y != m_terrain->mapHeight)
        QTK_THROW(QTK::Persist::ExInvalidValue("realm map size"));
    }
    // Each map destroys what it holds: no object may be in both, nor the realm in either.
    std::unordered_set<const GameObject*> held{this};
    for (IMap* map : {m_mainMap, m_smallMap}) {
      ObjectVector objects;
      if (auto* cmap = dynamic_cast<CMap*>(map)) cmap->CollectOwned(objects);
      for (const GameObject* object : objects)
        if (!held.insert(object).second) QTK_THROW(QTK::Persist::ExInvalidValue("realm object held twice"));
    }
  }

  u32 length = static_cast<u32>(m_folder.size());
  stream->UInt32(&length);
  if (!reading) {
    stream->Bytes(m_folder.data(), length);
  } else {
    // The length comes from outside: the text is read as its bytes arrive.
    std::string text;
    char chunk[4096];
    for (u32 left = length; left > 0;) {
      const u32 n = left < sizeof(chunk) ? left : static_cast<u32>(sizeof(chunk));
      stream->Bytes(chunk, n);
      text.append(chunk, n);
      left -= n;
    }
    m_folder = text.substr(0, std::strlen(text.c_str()));
  }

  if (!reading) {
    stream->ObjectRef(m_straightPF);
    stream->ObjectRef(m_destlockPF);
  } else {
    IPathfinder* straight = ReadTyped<IPathfinder>(stream, "realm straight-line pathfinder");
    if (straight) {
      if (m_straightPF && m_straightPF != straight) m_straightPF->Destroy(1);
      m_straightPF = straight;
    }
    IPathfinder* destlock = ReadTyped<IPathfinder>(stream, "realm destination-lock pathfinder");
    if (destlock) {
      if (destlock == m_straightPF) QTK_THROW(QTK::Persist::ExInvalidValue("realm pathfinder listed twice"));
      if (m_destlockPF && m_destlockPF != destlock) m_destlockPF->Destroy(1);
      m_destlockPF = destlock;
    }
    // Neither may also stand inside the other, which would free it twice.
    if (!ClaimInnerPathfinder(nullptr, m_straightPF) || !ClaimInnerPathfinder(nullptr, m_destlockPF))
      QTK_THROW(QTK::Persist::ExInvalidValue("realm pathfinder also held by another"));
  }
  stream->Bool(&m_passEditsSuspended);

  if (!reading) {
    stream->ObjectRef(m_sceneParams);
    stream->ObjectRef(m_diplomacy);
  } else {
    SceneParams* sceneParams = ReadTyped<SceneParams>(stream, "realm scene parameters");
    if (m_sceneParams != sceneParams) delete m_sceneParams;
    m_sceneParams = sceneParams;
    IDiplomacy* diplomacy = ReadTyped<IDiplomacy>(stream, "realm diplomacy");
    if (m_diplomacy && m_diplomacy != diplomacy) m_diplomacy->Destroy();
    m_diplomacy = diplomacy;
    // The renderer rebuilds everything.
    m_terrain->MarkHeightsChanged(m_terrain->GetMapBox());
    m_terrain->waterBodyHeight = Terrain::kNoWaterBodyHeight;
  }
}

}  // namespace ZMB
