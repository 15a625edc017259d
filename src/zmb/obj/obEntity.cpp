/*
 * Answers questions about an entity's states, spots and surfaces, and grows the collision bounds
 * of its records. Nearly every state query goes through GetState, which follows the state table to
 * an own record, an override or a parent, and falls back to a neutral value when there is no
 * record. Spot queries go through GetSpotState instead, which also gives the shift that makes a
 * parent's spot indices distinct; GetSpot undoes that shift. Tables and parent links must be in
 * place before inherited states can be answered.
 */
#include "zmb/obj/obEntity.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

#include "qtk/sys/log/crDebug.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::Box;
using QTK::i32;
using QTK::Point;
using QTK::StringId;

namespace {

constexpr i32 kBoundsStart = 999999999;


}  // namespace

// ---------------------------------------------------------------------------
// StateRecord

Entity::StateRecord::StateRecord() = default;
// The record owns its render data and spot ranges through unique_ptr, so it can be moved but not
// copied. Growing m_states moves the records, which invalidates pointers obtained from GetState.
Entity::StateRecord::StateRecord(StateRecord&&) noexcept = default;
Entity::StateRecord& Entity::StateRecord::operator=(StateRecord&&) noexcept = default;
Entity::StateRecord::~StateRecord() = default;

// Starting inverted lets the first stretched point become both minimum and maximum. Starting from
// a zero box would always keep the origin inside the bounds.
void Entity::StateRecord::BeginSurfaceBounds() {
  m_boxCollision.min = Point(kBoundsStart, kBoundsStart, kBoundsStart);
  m_boxCollision.max = Point(-kBoundsStart, -kBoundsStart, -kBoundsStart);
}

void Entity::StateRecord::StretchSurfaceBounds(const Point& p) {
  Box& b = m_boxCollision;
  b.min.x = std::min(b.min.x, p.x);
  b.min.y = std::min(b.min.y, p.y);
  b.max.x = std::max(b.max.x, p.x);
  b.max.y = std::max(b.max.y, p.y);
  // If no point has a height, z keeps its inverted start values.
  if (p.HasZ()) {
    b.min.z = std::min(b.min.z, p.z);
    b.max.z = std::max(b.max.z, p.z);
  }
}

void Entity::StateRecord::AddCollisionSphere(const CollisionSphere& sphere) {
  m_collisionSpheres.push_back(sphere);
  const Point centre(sphere.x, sphere.y, sphere.z);
  const Point r(sphere.radius, sphere.radius, sphere.radius);
  const Point low = centre - r;
  const Point high = centre + r;
  // The first shape replaces an empty box, since joining it to the default one would pull the
  // origin into the bounds. A sphere at x 500 with radius 100 gives 400 to 600.
  if (m_boxCollision.IsEmpty()) {
    m_boxCollision = Box(low, high);
  } else {
    m_boxCollision.Include(low);
    m_boxCollision.Include(high);
  }
}

void Entity::StateRecord::AddCollisionBox(const CollisionBox& box) {
  m_collisionBoxes.push_back(box);
  QTK::Matrix4F m;
  for (int row = 0; row < 3; ++row) {
    // The edges are full lengths because the unit cube is one wide: edge (200, 0, 0) around centre
    // x 1000 spans 900 to 1100.
    m.SetRow3(row, QTK::Vector3F{static_cast<float>(box.edges[row][0]), static_cast<float>(box.edges[row][1]),
                                 static_cast<float>(box.edges[row][2])});
  }
  m.SetRow3(3, QTK::Vector3F{static_cast<float>(box.centre[0]), static_cast<float>(box.centre[1]),
                             static_cast<float>(box.centre[2])});
  Point corners[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose the sign of x, y and z, so i = 5 is the corner (0.5, -0.5, 0.5).
    const QTK::Vector3F unit{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
    const QTK::Vector3F c = QTK::TransformCoord(unit, m);
    corners[i] = Point(QTK::TruncateToI32(c.x), QTK::TruncateToI32(c.y), QTK::TruncateToI32(c.z));
  }
  if (m_boxCollision.IsEmpty()) m_boxCollision = Box(corners[0], corners[1]);
  for (const Point& corner : corners) m_boxCollision.Include(corner);
}

// ---------------------------------------------------------------------------
// Entity

Entity::Entity() : m_pBaseState(std::make_unique<StateRecord>()) {}
Entity::~Entity() = default;

const Entity::StateRecord* Entity::GetState(i32 state, bool visual) const {
  if (state == -1) return m_pBaseState.get();
  const Entity* e = this;
  // Each round either answers from the current entity or steps to one of its parents with the same
  // state index, so a state may be inherited over several levels.
  for (;;) {
    if (!e->m_pStateTable) {
      // Without a table the entity has only the default state, held in its first record.
      return state == GetDefaultState() && !e->m_states.empty() ? &e->m_states[0] : nullptr;
    }
    if (state < 0 || state >= e->m_nStateTable || state >= GetStateCount()) return nullptr;
    const i32 t = e->m_pStateTable[state];
    // Own entries are 1-based because 0 means no state: entry 3 answers m_states[2].
    if (t > 0) return static_cast<size_t>(t) <= e->m_states.size() ? &e->m_states[t - 1] : nullptr;
    if (t == 0 || t < -kMaxInherits) return nullptr;
    // Entry -1 selects m_inherit[0] and entry -3 selects m_inherit[2]; the range check above keeps
    // the index inside the array.
    const InheritEntry& parent = e->m_inherit[-t - 1];
    // A visual lookup ends here even when the override is null; it never reaches the parent's
    // record.
    if (visual) return parent.pOverride;
    e = parent.pEntity;
    if (!e) return nullptr;
  }
}

Entity::StateRecord* Entity::GetState(i32 state, bool visual) {
  // The record may belong to a parent, in which case a change made through it is seen by the other
  // entities inheriting that state.
  return const_cast<StateRecord*>(static_cast<const Entity*>(this)->GetState(state, visual));
}

i32 Entity::GetStateTableEntry(i32 state) const {
  if (!m_pStateTable || state < 0 || state >= m_nStateTable) return 0;
  return m_pStateTable[state];
}

void Entity::AllocStateTable(i32 count) {
  if (count <= 0) {
    m_pStateTable.reset();
    m_nStateTable = 0;
    return;
  }
  // make_unique zeroes the array, so every state starts as absent until SetStateTableEntry fills
  // it.
  m_pStateTable = std::make_unique<i32[]>(static_cast<size_t>(count));
  m_nStateTable = count;
}

void Entity::SetStateTableEntry(i32 state, i32 entry) {
  if (m_pStateTable && state >= 0 && state < m_nStateTable) m_pStateTable[state] = entry;
}

bool Entity::HasState(i32 state) const {
  if (state < 0 || state >= GetStateCount()) return false;
  // Only the entry is tested; for an inherited state GetState can still answer null while the
  // parent link is null.
  if (m_pStateTable) return GetStateTableEntry(state) != 0;
  return state == GetDefaultState();
}

i32 Entity::GetNextState(i32 state) const {
  const i32 count = GetStateCount();
  if (!m_pStateTable) {
    const i32 def = GetDefaultState();
    // With default state 2, -1 leads to 2 and 2 leads to -1, so an enumeration visits exactly one
    // state.
    return state < def ? def : -1;
  }
  if (state < -1 || state >= count) return -1;
  for (i32 i = state + 1; i < count; ++i) {
    if (GetStateTableEntry(i) != 0) return i;
  }
  return -1;
}

void Entity::GetValidStates(std::vector<i32>& states) const {
  states.clear();
  // -1 serves both as the start value and as the end mark, which works because state indices are
  // never negative.
  for (i32 s = GetNextState(-1); s != -1; s = GetNextState(s)) states.push_back(s);
}

bool Entity::IsStateUndefined(i32 state) const {
  if (!m_pStateTable || state < 0 || state >= GetStateCount()) return false;
  return GetStateTableEntry(state) < 0;
}

const char* Entity::GetStateNameOrDefault(i32 state) const {
  const StateRecord* record = GetState(state);
  if (!record) return nullptr;
  return record->m_idName.IsEmpty() ? "default" : record->m_idName.c_str();
}

Point Entity::GetStepVector(i32 state) const {
  const StateRecord* record = GetState(state);
  // (-1, -1, -1) marks a missing record, as a record with no movement already answers (0, 0, 0).
  return record ? record->m_ptStep : Point(-1, -1, -1);
}

void Entity::GetBoundingBox(i32 state, Point& min, Point& max) const {
  const StateRecord* record = GetState(state);
  if (record) {
    min = record->m_boxBound.min;
    max = record->m_boxBound.max;
  } else {
    min = Point(0, 0, 0);
    max = Point(0, 0, 0);
  }
}

void Entity::GetBSphere(i32 state, Point& centre, i32& radius) const {
  const StateRecord* record = GetState(state);
  if (record) {
    centre = record->m_ptSphereCentre;
    radius = record->m_nSphereRadius;
  } else {
    centre = Point(0, 0, 0);
    radius = 0;
  }
}

StringId Entity::GetStateSound(i32 state) const {
  // An inherited state has no own record to carry a sound, so the entity's own choice sits in
  // m_stateSounds and wins over the parent's record. Without one the parent's sound is used.
  if (IsStateUndefined(state)) {
    auto found = m_stateSounds.find(state);
    if (found != m_stateSounds.end()) return found->second;
  }
  const StateRecord* record = GetState(state);
  return record ? record->m_idSound : StringId();
}

const Entity::StateRecord* Entity::GetSpotState(i32 state, i32& shift) const {
  shift = 0;
  // The base record (-1) and entities without a table count as entry 0, so GetState answers them
  // with no shift.
  const i32 t = m_pStateTable && state >= 0 ? GetStateTableEntry(state) : 0;
  if (t >= 0 || t < -kMaxInherits) return GetState(state);
  // Inherited: the parent must hold the state itself, since the shifted
  // indices address only the direct parent's spots.
  const Entity* parent = m_inherit[-t - 1].pEntity;
  if (!parent || parent->IsStateUndefined(state)) return nullptr;
  // Entry -2 gives 2000 * 2 = 4000, the first index of parent 2.
  shift = kParentSpotStride * -t;
  return parent->GetState(state);
}

// The range is half-open and every empty outcome has first equal to end, so a loop over it runs
// zero times. It is (0, 0) without a record, (-1, -1) when the only spot has another type or there
// are no type ranges, and (shift, shift) for a type outside the ranges.
void Entity::GetSpotRange(i32 state, i32 typeId, i32& first, i32& end) const {
  first = 0;
  end = 0;
  i32 shift = 0;
  const StateRecord* record = GetSpotState(state, shift);
  if (!record) return;
  // Unsigned: the subtraction must not overflow for any id.
  const i32 type = static_cast<i32>(static_cast<QTK::u32>(typeId) - static_cast<QTK::u32>(kSpotTypeBase));
  if (record->m_nSingleSpot >= 0) {
    if (record->m_nSingleSpotType != type) {
      // Returning before the shift matters: -1 + 2000 would turn the empty mark into index 1999.
      first = -1;
      end = -1;
      return;
    }
    first = record->m_nSingleSpot;
    end = record->m_nSingleSpot + 1;
  } else if (!record->m_pSpotTypeRanges) {
    first = -1;
    end = -1;
    return;
  } else if (type >= 0 && type < record->m_nSpotTypeRanges) {
    first = record->m_pSpotTypeRanges[type].first;
    end = record->m_pSpotTypeRanges[type].end;
  }
  // Spot 7 inherited through parent 2 becomes 4007 to 4008.
  first += shift;
  end += shift;
}

void Entity::GetAllSpotsRange(i32 state, i32& first, i32& end) const {
  first = 0;
  end = 0;
  i32 shift = 0;
  const StateRecord* record = GetSpotState(state, shift);
  if (!record) return;
  first = record->m_nFirstSpot + shift;
  end = record->m_nEndSpot + shift;
}

const Entity::Spot* Entity::GetSpot(i32 index) const {
  // Own spots are tried first, so an index inside m_spots is never taken for a parent's.
  if (index >= 0 && static_cast<size_t>(index) < m_spots.size()) return &m_spots[static_cast<size_t>(index)];
  if (index >= kParentSpotStride) {
    // Index 4007 gives k = 2 and i = 7, which is spot 7 of the parent in m_inherit[1].
    const i32 k = index / kParentSpotStride;
    const i32 i = index - kParentSpotStride * k;
    if (k >= 1 && k <= kMaxInherits) {
      const Entity* parent = m_inherit[k - 1].pEntity;
      if (parent && static_cast<size_t>(i) < parent->m_spots.size()) return &parent->m_spots[static_cast<size_t>(i)];
    }
  }
  // -1 is the ordinary "no spot" index, so it answers null without a report.
  if (index != -1) ReportInvalidSpot();
  return nullptr;
}

StringId Entity::GetSpotName(i32 index) const {
  const Spot* spot = GetSpot(index);
  return spot ? spot->m_idName : StringId();
}

StringId Entity::GetSpotBone(i32 index) const {
  const Spot* spot = GetSpot(index);
  return spot ? spot->m_idBone : StringId();
}

Point Entity::GetSpotPos(i32 index) const {
  const Spot* spot = GetSpot(index);
  return spot ? spot->m_ptPos : Point(0, 0, 0);
}

i32 Entity::GetSpotAngle(i32 index) const {
  const Spot* spot = GetSpot(index);
  return spot ? spot->m_nAngle : 0;
}

QTK::Matrix4F Entity::GetSpotMatrix(i32 index) const {
  const Spot* spot = GetSpot(index);
  // Identity leaves whatever is transformed by it unchanged when the spot is missing.
  return spot ? spot->m_matrix : QTK::Matrix4F::Identity();
}

i32 Entity::GetSurfaceCount(i32 state, i32 kind, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  // The kind is checked before it indexes the fixed array of surface lists.
  if (!record || kind < 0 || kind >= kSurfaceKinds) return 0;
  return static_cast<i32>(record->m_surfaces[static_cast<size_t>(kind)].size());
}

void Entity::GetSurface(i32 state, i32 kind, i32 i, Surface& surface, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  if (record && kind >= 0 && kind < kSurfaceKinds && i >= 0 &&
      static_cast<size_t>(i) < record->m_surfaces[static_cast<size_t>(kind)].size()) {
    surface = record->m_surfaces[static_cast<size_t>(kind)][static_cast<size_t>(i)];
    return;
  }
  surface = Surface();
}

void Entity::GetSurfaceBounds(i32 state, Box& box, bool visual) const {
  if (const StateRecord* record = GetState(state, visual)) box = record->m_boxCollision;
}

const std::vector<Entity::CollisionBox>* Entity::GetCollisionBoxes(i32 state, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  // The pointer leads into the record itself, so it lasts only as long as the record stays in
  // place. Null means no record, while an empty list means a record without boxes.
  return record ? &record->m_collisionBoxes : nullptr;
}

const std::vector<Entity::CollisionSphere>* Entity::GetCollisionSpheres(i32 state, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  return record ? &record->m_collisionSpheres : nullptr;
}

const char* Entity::GetStateMeshName(i32 state, i32 i, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  if (!record || i < 0 || i >= record->GetMeshCount()) return nullptr;
  return record->m_meshes[static_cast<size_t>(i)].name.c_str();
}

StringId Entity::GetStateMeshPart(i32 state, i32 i, i32 j, bool visual) const {
  const StateRecord* record = GetState(state, visual);
  if (!record || i < 0 || i >= record->GetMeshCount()) return StringId();
  const MeshRecord& mesh = record->m_meshes[static_cast<size_t>(i)];
  if (j < 0 || static_cast<size_t>(j) >= mesh.materials.size()) return StringId();
  return mesh.materials[static_cast<size_t>(j)].idName;
}

void Entity::SetStateRenderData(i32 state, bool visual, std::unique_ptr<StateRenderData> data) {
  // For an inherited state, visual lookup stores the data in this entity's override, while a
  // non-visual one would store it in the parent's shared record.
  if (StateRecord* record = GetState(state, visual)) record->m_pRenderData = std::move(data);
}

void Entity::ReportInvalidSpot() const {
  static std::mutex lock;
  static std::unordered_set<StringId> reported;
  {
    // The lock guards just the shared set; the inner block releases it before the message is
    // logged.
    std::lock_guard<std::mutex> guard(lock);
    // insert reports false for a name already present, which silences repeats from any entity of
    // that name.
    if (!reported.insert(m_idName).second) return;
  }
  QTK_LOG(g_dcZmbEntity, "Invalid spot accessed for entity %s", m_idName.c_str());
}

QTK::Matrix4F BuildSpotMatrix(const QTK::Vector3F& axis, float angleDegrees, const Point& position, i32 scale) {
  constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
  QTK::Matrix4F m = QTK::MatrixRotationAxis(axis, angleDegrees * kDegreesToRadians);
  const float factor = static_cast<float>(scale) / 100.0f;
  for (int row = 0; row < 3; ++row) {
    // Only the rotation rows are scaled, so the scale does not move the spot: 150 percent
    // multiplies them by 1.5.
    for (int column = 0; column < 3; ++column) m.m[row][column] *= factor;
  }
  // Written after the scaling; position (250, 0, 100) becomes the translation (2.5, 0, 1).
  m.m[3][0] = static_cast<float>(position.x) / 100.0f;
  m.m[3][1] = static_cast<float>(position.y) / 100.0f;
  m.m[3][2] = static_cast<float>(position.z) / 100.0f;
  return m;
}

}  // namespace ZMB
