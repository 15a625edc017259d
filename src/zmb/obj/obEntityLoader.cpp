// Building entities from their descriptions, resolving inheritance, and the
// progressive loader that runs them one per loading step.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/hash/crHash.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityReader.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obTerrainTypes.h"

namespace ZMB {

using QTK::i32;
using QTK::Point;
using QTK::StringId;

namespace {

using Persist = EntityPersist;

// Spot indices from 2000 on address the parents, so an entity keeps fewer.
constexpr i32 kMaxOwnSpots = Entity::kParentSpotStride - 1;

// The resize cuts the buffer at the end of the C string that JoinPath wrote. Without it the spare
// null bytes would stay in the string and spoil later comparisons.
std::string Join(const std::string& folder, const std::string& name) {
  std::string out(folder.size() + name.size() + 2, '\0');
  QTK::JoinPath(out.data(), out.size(), folder.c_str(), name.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string Lower(const std::string& text) { return QTK::ToLower(text); }

// The text with its first letter in upper case.
std::string Capitalised(const std::string& text) {
  std::string out = text;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] -= 'a' - 'A';
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

Point PointOf(const i32 (&v)[3]) { return Point(v[0], v[1], v[2]); }

// The mesh description a state names: null when it names none; an empty one
// when its file has none of that name.
const Persist::MeshDescription* FindMeshDescription(const Persist& p, const std::string& ref) {
  // The shared empty description outlives the call, so callers can hold the pointer; it supplies
  // default values for a reference that matches nothing.
  static const Persist::MeshDescription empty;
  if (ref.empty()) return nullptr;
  for (const Persist::MeshDescription& m : p.m_meshDescriptions) {
    if (m.m_strId == ref) return &m;
  }
  return &empty;
}

// FindMeshDescription answers non-null for an unknown name too, so a null test on it could not
// tell whether the description exists.
bool HasMeshDescription(const Persist& p, const std::string& id) {
  for (const Persist::MeshDescription& m : p.m_meshDescriptions) {
    if (m.m_strId == id) return true;
  }
  return false;
}

// A file that does not exist as given is looked for below the entity's path.
std::string ResolvedFile(const std::string& file, const std::string& entityPath) {
  if (QTK::FS::Exists(file.c_str())) return file;
  // The joined path is returned unchecked, so a file missing in both places yields the path below
  // the entity's.
  return Join(entityPath, file);
}

std::vector<Entity::MaterialRef> Materials(const std::vector<Persist::Material>& list, const std::string& path) {
  std::vector<Entity::MaterialRef> out;
  out.reserve(list.size());
  for (const Persist::Material& m : list) {
    std::string file = m.m_strFile;
    // Unlike ResolvedFile, this keeps the name as given when the joined path does not exist
    // either.
    if (!QTK::FS::Exists(file.c_str())) {
      std::string joined = Join(path, file);
      if (QTK::FS::Exists(joined.c_str())) file = std::move(joined);
    }
    out.push_back(Entity::MaterialRef{StringId(m.m_strId.c_str()), std::move(file)});
  }
  return out;
}

// Turns the parsed descriptions of one entity into its records. One builder has to serve the base
// record and the states in turn, because m_nextSpot runs on through the entity's shared spot
// array; a second builder would start at slot 0 and overwrite earlier spots. Entity, description
// and path are held by reference or pointer and must outlive it.
class EntityBuilder {
 public:
  EntityBuilder(Entity& entity, const Persist& p, const char* path) : m_e(entity), m_p(p), m_path(path) {}

  // One record from its description: i = -1 the base record, else state i.
  void BuildRecord(Entity::StateRecord& r, const Persist::State& s, bool isState);

 private:
  void BuildMeshes(Entity::StateRecord& r, const Persist::State& s, const Persist::MeshDescription* t);
  void BuildSpots(Entity::StateRecord& r, const Persist::State& s, const Persist::MeshDescription* t);
  void BuildSurfaces(Entity::StateRecord& r, const Persist::State& s);

  Entity& m_e;
  const Persist& m_p;
  const char* m_path;
  size_t m_nextSpot = 0;
  bool m_spotsDropped = false;
};

void EntityBuilder::BuildRecord(Entity::StateRecord& r, const Persist::State& s, bool isState) {
  // With a description, its values are the defaults, and the kGiven bits set by the reader tell
  // which of them the state overrides.
  const Persist::MeshDescription* t = FindMeshDescription(m_p, s.m_strMeshRef);
  if (isState) {
    r.m_idName = StringId(s.m_strName.c_str());
    RegisterStateName(r.m_idName);
  }
  if (t) r.m_idMeshDescription = StringId(t->m_strId.c_str());

  BuildMeshes(r, s, t);

  const bool fromT = t != nullptr;
  // The reader sets kGivenNoShadow just for a noshadow of 1, so a state can add the flag to its
  // description's but cannot clear it.
  const bool noShadow = fromT && !(s.m_nGiven & Persist::kGivenNoShadow) ? t->m_bNoShadow : s.m_bNoShadow;
  r.m_nFlags = noShadow ? 1 : 0;
  r.m_bTerrainDecal = s.m_bTerrainDecal;
  r.m_nDecalWidth = s.m_nDecalWidth;
  r.m_nDecalHeight = s.m_nDecalHeight;
  r.m_nStepLength = s.m_nStepLength;
  r.m_ptStep = PointOf(s.m_ptStep);
  r.m_tDuration = s.m_tDuration;
  r.m_tActionMoment = s.m_tActionMoment;
  if (fromT && !(s.m_nGiven & Persist::kGivenSphere)) {
    r.m_ptSphereCentre = PointOf(t->m_ptSphereCentre);
    r.m_nSphereRadius = t->m_nSphereRadius;
  } else {
    r.m_ptSphereCentre = PointOf(s.m_ptSphereCentre);
    r.m_nSphereRadius = s.m_nSphereRadius;
  }
  if (fromT && !(s.m_nGiven & Persist::kGivenBox)) {
    r.m_boxBound = QTK::Box(PointOf(t->m_ptBoxMin), PointOf(t->m_ptBoxMax));
  } else {
    r.m_boxBound = QTK::Box(PointOf(s.m_ptBoxMin), PointOf(s.m_ptBoxMax));
  }
  // A missing box is derived from the sphere: centre (10, 20) without z and radius 50 give (-40,
  // -30) to (60, 70).
  if (r.m_boxBound.IsEmpty() && r.m_nSphereRadius > 0) {
    const Point& c = r.m_ptSphereCentre;
    const i32 radius = r.m_nSphereRadius;
    const Point span = c.HasZ() ? Point(radius, radius, radius) : Point(radius, radius);
    r.m_boxBound = QTK::Box(c - span, c + span);
  }

  BuildSpots(r, s, t);
  BuildSurfaces(r, s);
  if (t) {
    for (const Persist::CollisionSphere& c : t->m_collisionSpheres) {
      r.AddCollisionSphere(Entity::CollisionSphere{c.x, c.y, c.z, c.radius});
    }
    for (const Persist::CollisionBox& c : t->m_collisionBoxes) {
      Entity::CollisionBox box;
      std::copy(c.values, c.values + 3, box.centre);
      // The twelve values are the centre and then three edges: k = 0 copies values 3 to 5, k = 1
      // values 6 to 8, k = 2 values 9 to 11.
      for (int k = 0; k < 3; ++k) std::copy(c.values + 3 + 3 * k, c.values + 6 + 3 * k, box.edges[k]);
      r.AddCollisionBox(box);
    }
  }
}

// Puts the main mesh at index 0 and the lods behind it by distance. The main entry is added even
// without a mesh file, so index 0 exists and carries the materials.
void EntityBuilder::BuildMeshes(Entity::StateRecord& r, const Persist::State& s,
                                const Persist::MeshDescription* t) {
  const std::string& entityPath = m_p.m_strPath;
  // A state with its own mesh replaces just the file; materials and lods still come from the
  // description when there is one.
  const bool meshFromT = t && !(s.m_nGiven & Persist::kGivenMesh);
  const std::string& mainFile = meshFromT ? t->m_strMesh : s.m_strMesh;
  const std::vector<Persist::Lod>& lodList = t ? t->m_lods : s.m_lods;

  Entity::MeshRecord main;
  if (!mainFile.empty()) main.name = ResolvedFile(mainFile, entityPath);
  main.materials = Materials(t ? t->m_materials : s.m_materials, entityPath);
  r.m_meshes.clear();
  r.m_meshes.push_back(std::move(main));

  std::vector<const Persist::Lod*> lods;
  for (const Persist::Lod& l : lodList) lods.push_back(&l);
  // Distances compare as unsigned, so -1 sorts behind the positive ones. Lods of equal distance
  // keep their order in the file.
  std::stable_sort(lods.begin(), lods.end(), [](const Persist::Lod* a, const Persist::Lod* b) {
    return static_cast<QTK::u32>(a->m_nDistance) < static_cast<QTK::u32>(b->m_nDistance);
  });
  for (const Persist::Lod* l : lods) {
    Entity::MeshRecord mesh;
    mesh.name = Join(entityPath, l->m_strMesh);
    mesh.materials = Materials(l->m_materials, entityPath);
    mesh.distance = l->m_nDistance;
    mesh.index = l->m_nIdx;
    r.m_meshes.push_back(std::move(mesh));
  }
  if (!s.m_strAnim.empty()) r.m_strAnimFile = ResolvedFile(s.m_strAnim, entityPath);
}

// Merges the description's spots with the state's, sorts them by name and writes them to
// consecutive slots of the entity's array. The record keeps the half-open range from m_nFirstSpot
// to m_nEndSpot, so the array must have its final size beforehand, as Load arranges.
void EntityBuilder::BuildSpots(Entity::StateRecord& r, const Persist::State& s,
                               const Persist::MeshDescription* t) {
  std::vector<Persist::Spot> spots = t ? t->m_spots : s.m_spots;
  if (t && (s.m_nGiven & Persist::kGivenSpots)) {
    for (const Persist::Spot& own : s.m_spots) {
      bool replaced = false;
      for (Persist::Spot& spot : spots) {
        // The reader has brought the names to one letter case, so an exact comparison finds the
        // spot to replace.
        if (spot.m_strName == own.m_strName) {
          spot = own;
          replaced = true;
        }
      }
      if (!replaced) spots.push_back(own);
    }
  }
  // Resolve finds the spots of one type by comparing neighbours, so equal names must lie side by
  // side.
  std::stable_sort(spots.begin(), spots.end(), [](const Persist::Spot& a, const Persist::Spot& b) {
    return strcasecmp(a.m_strName.c_str(), b.m_strName.c_str()) < 0;
  });

  // Taking off the smaller value keeps the unsigned difference from wrapping. With 1999 slots and
  // 1990 in use, a record of 15 spots keeps the first 9 by name, and later records get empty
  // ranges.
  const size_t room = m_e.m_spots.size() - std::min(m_nextSpot, m_e.m_spots.size());
  if (spots.size() > room) {
    if (!m_spotsDropped) {
      QTK_LOG(g_dcZmbEntity, "Entity '%s' has more than %d spots; the rest are dropped", m_path,
              static_cast<int>(kMaxOwnSpots));
    }
    m_spotsDropped = true;
    spots.resize(room);
  }
  r.m_nFirstSpot = static_cast<QTK::u16>(m_nextSpot);
  r.m_nEndSpot = static_cast<QTK::u16>(m_nextSpot + spots.size());
  for (const Persist::Spot& d : spots) {
    Entity::Spot& spot = m_e.m_spots[m_nextSpot++];
    spot.m_idName = StringId(d.m_strName.c_str());
    // The reader capitalises a leading letter, so this reports names that are missing or begin
    // with something else. The spot is stored even so.
    if (d.m_strName.empty() || d.m_strName[0] < 'A' || d.m_strName[0] > 'Z') {
      QTK::ErrorBox("Error", "Invalid attach name \"%s\" in entity \"%s\" state \"%s\"", d.m_strName.c_str(), m_path,
                    s.m_strName.c_str());
    }
    spot.m_idBone = StringId(Lower(d.m_strBone).c_str());
    const Point pos = PointOf(d.m_ptPos);
    spot.m_matrix = BuildSpotMatrix(QTK::Vector3F{d.m_rot[0], d.m_rot[1], d.m_rot[2]}, d.m_rot[3], pos, d.m_nScale);
    // The plain position, angle and scale are filled for a spot without a bone; one on a bone has
    // its placement in the matrix.
    if (d.m_strBone.empty()) {
      spot.m_ptPos = pos;
      spot.m_nAngle = d.m_nAngle;
      spot.m_nScale = d.m_nScale;
    }
    RegisterSpotType(spot.m_idName);
  }
}

void EntityBuilder::BuildSurfaces(Entity::StateRecord& r, const Persist::State& s) {
  bool started = false;
  for (const Persist::Surface& d : s.m_surfaces) {
    // Just triangles of a known kind pass, which also keeps the index into m_surfaces below in
    // range.
    if (d.m_points.size() != 3 || d.m_nKind < 0 || d.m_nKind >= Entity::kSurfaceKinds) continue;
    // The bounds begin with the first surface kept, so that a state whose
    // surfaces are all skipped keeps empty bounds.
    if (!started) r.BeginSurfaceBounds();
    started = true;
    Entity::Surface surface;
    for (int k = 0; k < 3; ++k) {
      surface.points[k] = d.m_points[static_cast<size_t>(k)];
      r.StretchSurfaceBounds(surface.points[k]);
    }
    // The text is read by kind: a terrain type name for kind 0, an integer for kind 9. The result
    // is cut to eight bits.
    if (d.m_nKind == 0) {
      surface.value = static_cast<QTK::u8>(FindTerrainType(d.m_strText.c_str(), m_e.m_idName.c_str()));
    } else if (d.m_nKind == 9) {
      surface.value = static_cast<QTK::u8>(ParseEntityInteger(d.m_strText.c_str()));
    }
    r.m_surfaces[static_cast<size_t>(d.m_nKind)].push_back(surface);
  }
  if (!s.m_surfaces.empty()) ComputeSurfaceHashes(s.m_surfaces, r.m_surfaceHash);
}

// Own spots plus the spots of the mesh description the state names.
size_t SpotSlots(const Persist& p, const Persist::State& s) {
  const Persist::MeshDescription* t = FindMeshDescription(p, s.m_strMeshRef);
  // This is an upper bound, as a replaced spot counts twice: four spots in the description and
  // three in the state, one name shared, count 7 and fill 6.
  return s.m_spots.size() + (t ? t->m_spots.size() : 0);
}

}  // namespace

// Both answers are cached, so a file that appears after the first question goes unnoticed.
bool Entity::FileExists(const std::string& path) {
  auto found = m_fileExists.find(path);
  if (found != m_fileExists.end()) return found->second;
  const bool exists = QTK::FS::Exists(path.c_str());
  m_fileExists.emplace(path, exists);
  return exists;
}

// Reads the description, sizes the spot array, then builds the base record and the states with one
// builder. The override pointers set at the end refer to elements of m_states, so that vector must
// not be resized afterwards. Parents are noted by name here and looked up in Resolve.
bool Entity::Load(const char* path) {
  m_pBaseState = std::make_unique<StateRecord>();
  Persist p;
  if (!p.Load(path)) {
    QTK_LOG_ERROR(g_dcZmbEntity, "Entity '%s' can not be loaded!", path);
    // What the failed parse read stays; the error description adds to it.
    if (!p.Load(kErrorEntityPath)) return false;
  }

  m_states.clear();
  m_states.resize(p.m_states.size());
  const char* file = QTK::FindFileName(path);
  std::string name = file ? file : "";
  // The name ends at the first dot, so "hut.ent.xml" gives "hut".
  name = name.substr(0, name.find('.'));
  m_idName = StringId(name.c_str());

  // Every state has an origin spot.
  for (Persist::State& s : p.m_states) {
    bool hasOrigin = false;
    for (const Persist::Spot& spot : s.m_spots) hasOrigin = hasOrigin || EqualNoCase(spot.m_strName, "origin");
    if (!hasOrigin) {
      Persist::Spot origin;
      origin.m_strName = "Origin";
      s.m_spots.push_back(origin);
    }
  }

  // The count has to follow the adding of origins, or the array would be short by those spots.
  size_t slots = SpotSlots(p, p.m_base);
  for (const Persist::State& s : p.m_states) slots += SpotSlots(p, s);
  m_spots.assign(std::min(slots, static_cast<size_t>(kMaxOwnSpots)), Spot());

  if (FileExists(QTK::FormatString("%s/%s.xml", kEntitySoundFolder, m_idName.c_str()))) m_idSound = m_idName;

  EntityBuilder builder(*this, p, path);
  builder.BuildRecord(*m_pBaseState, p.m_base, false);
  for (size_t i = 0; i < p.m_states.size(); ++i) builder.BuildRecord(m_states[i], p.m_states[i], true);

  QTK::i64 radius = 0;
  for (const StateRecord& r : m_states) {
    // The sum is taken in 64 bits because distance plus radius can exceed 32. A centre 30 away
    // with radius 50 reaches 80; the largest reach among the states is kept.
    radius = std::max(radius, static_cast<QTK::i64>(r.m_ptSphereCentre.Len()) + r.m_nSphereRadius);
  }
  m_nRadius = static_cast<i32>(std::clamp<QTK::i64>(radius, 0, std::numeric_limits<i32>::max()));
  Detail::GrowEntityRadius(m_nRadius);

  const size_t inherits = std::min(p.m_inherits.size(), static_cast<size_t>(kMaxInherits));
  for (size_t k = 0; k < inherits; ++k) {
    const Persist::Inherit& in = p.m_inherits[k];
    InheritEntry& entry = m_inherit[k];
    entry.name = in.m_strEntity;
    entry.pOverride = nullptr;
    // An override needs a mesh description of that id in this entity and a state of the same name
    // beginning with '_': the reference "_roof" can pick a state, "roof" cannot.
    if (!HasMeshDescription(p, in.m_strMeshRef)) continue;
    for (StateRecord& r : m_states) {
      const char* stateName = r.m_idName.c_str();
      if (stateName[0] == '_' && strcasecmp(stateName, in.m_strMeshRef.c_str()) == 0) {
        entry.pOverride = &r;
        break;
      }
    }
  }
  return true;
}

// Links the entity to its parents, resolving these first by recursion, then builds the state
// table, the state sounds, the spot ranges and the collision box. Parents must be loaded by then.
// A second call returns at once.
void Entity::Resolve() {
  if (m_bResolved) return;
  m_bResolved = true;
  // m_bResolved prevents repeated work; m_bResolving marks entities still on the recursion path,
  // which tells a loop from a parent already finished.
  m_bResolving = true;
  m_nValidStates = static_cast<i32>(m_states.size());
  bool allOnlyDefault = true;
  const i32 def = GetDefaultState();

  for (InheritEntry& entry : m_inherit) {
    // Stopping at the first empty or failed entry keeps the linked parents in an unbroken run from
    // index 0, on which the table loop below relies.
    if (entry.name.empty()) break;
    Entity* parent = FindEntity(StringId(entry.name.c_str()));
    if (!parent) {
      QTK_LOG(g_dcZmbEntity, "Could not load inherit entity: %s\n", entry.name.c_str());
      break;
    }
    // A parent still being resolved (this entity, or one that inherits from it)
    // would close a loop that the non-visual lookups could not leave.
    if (parent->m_bResolving) {
      QTK_LOG(g_dcZmbEntity, "Inheritance of entity %s from %s leads back to it; its inherit list ends there\n",
              m_idName.c_str(), entry.name.c_str());
      break;
    }
    parent->Resolve();
    entry.pEntity = parent;
    entry.name.clear();
    if (!(parent->m_nValidStates == 1 && parent->HasState(def))) allOnlyDefault = false;
  }

  // No table is built for an entity with one state of its own whose linked parents have the
  // default state and nothing else.
  if (!(m_states.size() == 1 && def >= 0 && allOnlyDefault)) {
    AllocStateTable(GetStateCount());
    for (size_t i = 0; i < m_states.size(); ++i) {
      // The sign of an entry tells the source: i + 1 for own state i, -k for the k-th parent, 0
      // for none. The second own state is stored as 2, a state from the first parent as -1. Adding
      // one keeps state 0 apart from the empty mark.
      SetStateTableEntry(FindStateNameIndex(m_states[i].m_idName), static_cast<i32>(i) + 1);
    }
    std::vector<i32> parentStates;
    for (i32 k = 1; k <= kMaxInherits && m_inherit[k - 1].pEntity; ++k) {
      m_inherit[k - 1].pEntity->GetValidStates(parentStates);
      for (i32 s : parentStates) {
        // A filled entry is left alone, so own states come before inherited ones and earlier
        // parents before later ones.
        if (GetStateTableEntry(s) != 0 || s >= m_nStateTable) continue;
        SetStateTableEntry(s, -k);
        ++m_nValidStates;
      }
    }

    m_stateSounds.clear();
    for (i32 s = 0; s < m_nStateTable; ++s) {
      const i32 t = GetStateTableEntry(s);
      if (t == 0) continue;
      StateRecord* record = GetState(s);
      if (!record) continue;
      const char* stateName = record->m_idName.c_str();
      if (!FileExists(QTK::FormatString("%s/%s_%s.xml", kEntitySoundFolder, m_idName.c_str(), stateName))) continue;
      const StringId sound(QTK::FormatString("%s_%s", m_idName.c_str(), stateName).c_str());
      // An own state carries the sound on its record. For an inherited one it is kept in this
      // entity's map by state index, since the sound is named after this entity and not the
      // parent.
      if (t > 0) {
        record->m_idSound = sound;
      } else {
        m_stateSounds[s] = sound;
      }
    }
  }

  const auto buildRanges = [this](StateRecord& r) {
    if (r.m_nFirstSpot >= r.m_nEndSpot) return;
    if (r.m_nEndSpot - r.m_nFirstSpot == 1) {
      r.m_nSingleSpot = r.m_nFirstSpot;
      r.m_nSingleSpotType = GetSpotTypeId(m_spots[r.m_nFirstSpot].m_idName) - kSpotTypeBase;
      return;
    }
    // The array is sized by the spot types known now. BuildSpots registers types as entities load,
    // so resolving too early would leave later types without a place.
    r.m_nSpotTypeRanges = GetSpotTypeMapSize();
    r.m_pSpotTypeRanges = std::make_unique<SpotRange[]>(static_cast<size_t>(r.m_nSpotTypeRanges));
    i32 run = r.m_nFirstSpot;
    // Running one step past the last spot closes the final run too. Slots 5 to 7 named Fire, Fire,
    // Origin with end 8 give Fire 5 to 7 at i = 7 and Origin 7 to 8 at i = 8, ends excluded.
    for (i32 i = r.m_nFirstSpot + 1; i <= r.m_nEndSpot; ++i) {
      if (i < r.m_nEndSpot && m_spots[i].m_idName == m_spots[run].m_idName) continue;
      const i32 type = GetSpotTypeId(m_spots[run].m_idName) - kSpotTypeBase;
      if (type >= 0 && type < r.m_nSpotTypeRanges) {
        r.m_pSpotTypeRanges[type] = SpotRange{static_cast<QTK::u16>(run), static_cast<QTK::u16>(i)};
      }
      run = i;
    }
  };
  buildRanges(*m_pBaseState);
  for (StateRecord& r : m_states) buildRanges(r);

  for (const StateRecord& r : m_states) m_boxCollision.Union(r.m_boxCollision);
  Detail::GrowEntitiesCollisionBox(m_boxCollision);
  m_bResolving = false;
}

// ---------------------------------------------------------------------------
// The progressive loader

namespace {

// The iterator points into the manager's map and means something just while a manager is held, so
// the loader's methods test the manager before reading it.
struct LoaderState {
  std::unique_ptr<EntityManager> manager;
  EntityManager::FileMap::const_iterator next;
};

LoaderState& Loader() {
  static LoaderState state;
  return state;
}

EntityManagerProgressiveLoad& LoaderObject() {
  static EntityManagerProgressiveLoad loader;
  return loader;
}

void PublishConstant(const char* prefix, const std::string& name, i32 value) {
  if (!g_LuaState) return;
  // A state "walk" with index 3 becomes the constant esWalk = 3.
  const std::string constant = prefix + Capitalised(name);
  LuaSetConst(g_LuaState, constant.c_str(), value);
}

}  // namespace

EntityManagerProgressiveLoad* ResetEntityManager(std::unique_ptr<EntityManager> manager) {
  ResetEntityRegistry();
  LoaderState& l = Loader();
  l.manager = std::move(manager);
  if (l.manager) l.next = l.manager->GetFiles().begin();
  return &LoaderObject();
}

void EntityManagerProgressiveLoad::Begin() {
  LoaderState& l = Loader();
  if (l.manager) l.next = l.manager->GetFiles().begin();
}

bool EntityManagerProgressiveLoad::IsDone() {
  const LoaderState& l = Loader();
  return !l.manager || l.next == l.manager->GetFiles().end();
}

void EntityManagerProgressiveLoad::Step() {
  if (IsDone()) return;
  LoaderState& l = Loader();
  const StringId name = l.next->first;
  const std::string path = l.next->second;
  // Moving on before the load means that an entity that fails is not tried again by the next step.
  ++l.next;
  LoadEntity(name, path.c_str());
}

// Parents are found by name, so the entities must be loaded before ResolveEntities runs. The
// constants follow under the script lock. Releasing the manager comes last; after that IsDone
// answers true and a second call returns at once.
void EntityManagerProgressiveLoad::End() {
  LoaderState& l = Loader();
  if (!l.manager) return;
  LoadEntity(g_sidError, kErrorEntityPath);
  ResolveEntities();

  QTK::CriticalSection::Scoped lock(g_LuaLock);
  const i32 states = GetStateCount();
  FinishStateNames();
  for (i32 s = 0; s < states; ++s) PublishConstant("es", GetStateName(s), s);
  FinishSpotTypes();
  for (i32 t = 0; t < GetSpotTypeCount(); ++t) {
    // Scripts get the type id with kSpotTypeBase included, whereas Resolve subtracts the base to
    // index its ranges.
    PublishConstant("sp", GetSpotTypeName(kSpotTypeBase + t).c_str(), kSpotTypeBase + t);
  }
  l.manager.reset();
}

}  // namespace ZMB
