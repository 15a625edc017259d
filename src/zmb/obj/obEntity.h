// Entities: the shared, read-only description of one kind of game object. An
// entity holds one record per state (meshes with their levels of detail and
// materials, animation and timing, step vector, spots, surfaces, collision
// shapes, bounds and sound), a base record for everything given outside any
// state, and the spots of all its records. Every game object points to one
// entity and holds a state index of the process-wide state-name registry.
//
// States an entity does not have itself may be inherited from up to three
// direct parents: the state table maps each registered state index to an own
// record (> 0, 1-based), to nothing (0) or to parent k (-k). Spot index
// 2000 * k + i addresses spot i of parent k, and spot ranges of a state
// inherited through parent k are answered shifted by 2000 * k.
//
// Entities are built while loading and read without locks afterwards; only the
// renderer changes them, on the main thread (per-state render data and three
// fields of its own).
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class Entity {
 public:
  static constexpr int kSurfaceKinds = 20;
  static constexpr int kMaxInherits = 3;
  // Spot indices of parent k start at k times this.
  static constexpr QTK::i32 kParentSpotStride = 2000;

  // The renderer's data for one state; the renderer derives its own class.
  class StateRenderData {
   public:
    virtual ~StateRenderData() = default;
  };

  struct MaterialRef {
    QTK::StringId idName;  // the material slot name
    std::string file;      // the material file
  };

  struct MeshRecord {
    std::string name;  // the mesh file
    std::vector<MaterialRef> materials;
    QTK::i32 distance = 0;  // level-of-detail distance; 0 for the main mesh
    QTK::i32 index = 0;     // level-of-detail index; 0 for the main mesh
  };

  // An attach point.
  struct Spot {
    QTK::StringId m_idName;  // begins with 'A'..'Z'
    QTK::StringId m_idBone;  // lower-case bone name; empty when not on a bone
    QTK::Point m_ptPos{0, 0, 0};
    QTK::i32 m_nAngle = 0;    // turn about the vertical
    QTK::i32 m_nScale = 100;  // percent
    // Rotation and scale, translation = position / 100 (the renderer's units).
    QTK::Matrix4F m_matrix;
  };

  // A triangle stamped into the map. The value is a terrain type for kind 0, a
  // number of the description for kind 9, and 0 for the other kinds.
  struct Surface {
    QTK::u8 value = 0;
    QTK::Point points[3];
  };

  struct CollisionSphere {
    QTK::i32 x = 0, y = 0, z = 0, radius = 0;
  };

  // The unit cube -0.5 .. +0.5 mapped by the matrix whose rows are the three
  // edge vectors and whose translation is the centre.
  struct CollisionBox {
    QTK::i32 centre[3] = {0, 0, 0};
    QTK::i32 edges[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  };

  // The spots of one type in a state: first and one past the last.
  struct SpotRange {
    QTK::u16 first = 0;
    QTK::u16 end = 0;
  };

  class StateRecord {
   public:
    StateRecord();
    StateRecord(StateRecord&&) noexcept;
    StateRecord& operator=(StateRecord&&) noexcept;
    ~StateRecord();

    QTK::StringId m_idName;             // registered name; empty for the base record
    QTK::StringId m_idMeshDescription;  // empty when built without one
    // Element 0 is the main mesh, then the levels of detail by distance.
    std::vector<MeshRecord> m_meshes;
    std::string m_strAnimFile;
    std::unique_ptr<StateRenderData> m_pRenderData;
    QTK::i32 m_nFlags = 0;  // bit 0: casts no shadow
    QTK::i32 m_nStepLength = -1;
    QTK::Point m_ptStep{0, 0, 0};
    // Per registered spot type; present only for a state with two or more spots.
    std::unique_ptr<SpotRange[]> m_pSpotTypeRanges;
    QTK::i32 m_nSpotTypeRanges = 0;
    QTK::u16 m_nFirstSpot = 0;
    QTK::u16 m_nEndSpot = 0;
    QTK::i32 m_nSingleSpotType = -1;  // spot-type index of the only spot, else -1
    QTK::i32 m_nSingleSpot = -1;      // its index in the entity's spots, else -1
    std::array<std::vector<Surface>, kSurfaceKinds> m_surfaces;
    std::array<QTK::i32, kSurfaceKinds> m_surfaceHash{};
    // Encloses the surfaces, collision spheres and collision boxes.
    QTK::Box m_boxCollision{QTK::Point(0, 0), QTK::Point(0, 0)};
    QTK::i32 m_tDuration = 0;       // ms of one animation cycle
    QTK::i32 m_tActionMoment = -1;  // ms into the cycle
    QTK::i32 m_nSpeed = 100;        // percent
    QTK::StringId m_idSound;
    QTK::Point m_ptSphereCentre{0, 0, 0};
    QTK::i32 m_nSphereRadius = 0;
    QTK::Box m_boxBound{QTK::Point(0, 0, 0), QTK::Point(0, 0, 0)};
    QTK::i32 m_nDecalWidth = 0;
    QTK::i32 m_nDecalHeight = 0;
    bool m_bTerrainDecal = false;
    std::vector<CollisionSphere> m_collisionSpheres;
    std::vector<CollisionBox> m_collisionBoxes;

    QTK::i32 GetMeshCount() const { return static_cast<QTK::i32>(m_meshes.size()); }

    // Collision bounds of the surfaces: the box starts inverted (min 999999999,
    // max -999999999) and each point stretches it, z only when it has a height.
    void BeginSurfaceBounds();
    void StretchSurfaceBounds(const QTK::Point& point);
    // Appends a collision shape and grows the collision bounds by it.
    void AddCollisionSphere(const CollisionSphere& sphere);
    void AddCollisionBox(const CollisionBox& box);
  };

  struct InheritEntry {
    Entity* pEntity = nullptr;           // the parent; null until resolved or when missing
    StateRecord* pOverride = nullptr;    // own record answering visual lookups of inherited states
    std::string name;                    // the parent's name until resolved
  };

  Entity();
  ~Entity();
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // Builds the records from the description file, falling back to the error
  // entity's description when it cannot be read; false when neither could.
  bool Load(const char* path);
  // Links the parents, builds the state table, finds the state sounds and
  // precomputes the spot ranges and bounds. Runs once; the parents first.
  void Resolve();
  // Whether the file exists, asked of the file system once per path.
  bool FileExists(const std::string& path);

  // The record answering the state index (-1: the base record), or null. A
  // visual lookup of an inherited state answers the inherit entry's override
  // record; a non-visual one follows the parents.
  const StateRecord* GetState(QTK::i32 state, bool visual = false) const;
  StateRecord* GetState(QTK::i32 state, bool visual = false);

  bool HasState(QTK::i32 state) const;
  // The next state index after the given one (-1 starts) that answers a
  // record; -1 after the last.
  QTK::i32 GetNextState(QTK::i32 state) const;
  // Every state index that answers a record, ascending; the list is cleared first.
  void GetValidStates(std::vector<QTK::i32>& states) const;
  // True for a state inherited from a parent (the entity has no record of its own).
  bool IsStateUndefined(QTK::i32 state) const;
  // The state's name; "default" for the base record; null without a record.
  const char* GetStateNameOrDefault(QTK::i32 state) const;

  QTK::Point GetStepVector(QTK::i32 state) const;
  void GetBoundingBox(QTK::i32 state, QTK::Point& min, QTK::Point& max) const;
  void GetBSphere(QTK::i32 state, QTK::Point& centre, QTK::i32& radius) const;
  QTK::StringId GetStateSound(QTK::i32 state) const;
  QTK::StringId GetDefaultSound() const { return m_idSound; }

  // The spots of one type (a spot type id) in the state.
  void GetSpotRange(QTK::i32 state, QTK::i32 typeId, QTK::i32& first, QTK::i32& end) const;
  void GetAllSpotsRange(QTK::i32 state, QTK::i32& first, QTK::i32& end) const;

  // The spot of an index, or null; a bad index other than -1 is reported once.
  const Spot* GetSpot(QTK::i32 index) const;
  QTK::StringId GetSpotName(QTK::i32 index) const;
  QTK::StringId GetSpotBone(QTK::i32 index) const;
  QTK::Point GetSpotPos(QTK::i32 index) const;
  QTK::i32 GetSpotAngle(QTK::i32 index) const;
  QTK::Matrix4F GetSpotMatrix(QTK::i32 index) const;

  QTK::i32 GetSurfaceCount(QTK::i32 state, QTK::i32 kind, bool visual = false) const;
  // Surface i of the kind; value 0 and points (0, 0, no height) when there is none.
  void GetSurface(QTK::i32 state, QTK::i32 kind, QTK::i32 i, Surface& surface, bool visual = false) const;
  // The state's collision bounds; the box is left alone without a record.
  void GetSurfaceBounds(QTK::i32 state, QTK::Box& box, bool visual = false) const;
  const std::vector<CollisionBox>* GetCollisionBoxes(QTK::i32 state, bool visual = false) const;
  const std::vector<CollisionSphere>* GetCollisionSpheres(QTK::i32 state, bool visual = false) const;
  // The file of mesh i; null without a record or mesh.
  const char* GetStateMeshName(QTK::i32 state, QTK::i32 i, bool visual = false) const;
  // The slot name of material j of mesh i.
  QTK::StringId GetStateMeshPart(QTK::i32 state, QTK::i32 i, QTK::i32 j, bool visual = false) const;
  // Hands the render data to the state's record, destroying what it held before;
  // without a record the data is destroyed.
  void SetStateRenderData(QTK::i32 state, bool visual, std::unique_ptr<StateRenderData> data);

  bool HasCollisionBounds() const { return !m_boxCollision.IsEmpty(); }
  // Logs "Invalid spot accessed for entity %s", once per entity name per process.
  void ReportInvalidSpot() const;

  QTK::i32 GetBillboard() const { return m_nBillboard; }
  void SetBillboard(QTK::i32 slot) { m_nBillboard = slot; }
  bool GetRenderFlag() const { return m_bRenderFlag; }
  void SetRenderFlag(bool flag) { m_bRenderFlag = flag; }
  QTK::i32 GetRenderValue() const { return m_nRenderValue; }
  void SetRenderValue(QTK::i32 value) { m_nRenderValue = value; }
  // The renderer's shadow bias set of the entity's class (0: the default set).
  QTK::i32 GetShadowBias() const { return m_nShadowBias; }
  void SetShadowBias(QTK::i32 index) { m_nShadowBias = index; }

  QTK::i32 GetStateRecordCount() const { return static_cast<QTK::i32>(m_states.size()); }
  QTK::i32 GetSpotCount() const { return static_cast<QTK::i32>(m_spots.size()); }
  bool HasStateTable() const { return m_pStateTable != nullptr; }
  // The table entry of the state index; 0 outside the table or without one.
  QTK::i32 GetStateTableEntry(QTK::i32 state) const;
  // Replaces the state table by one of `count` zero entries (0: no table).
  void AllocStateTable(QTK::i32 count);
  void SetStateTableEntry(QTK::i32 state, QTK::i32 entry);

  QTK::StringId m_idName;
  QTK::StringId m_idSound;
  std::unique_ptr<StateRecord> m_pBaseState;
  std::vector<StateRecord> m_states;
  QTK::i32 m_nValidStates = 0;
  std::vector<Spot> m_spots;
  QTK::Box m_boxCollision{QTK::Point(0, 0), QTK::Point(0, 0)};
  QTK::i32 m_nRadius = 0;
  QTK::i32 m_nBillboard = -1;
  bool m_bRenderFlag = false;
  QTK::i32 m_nRenderValue = 0;
  QTK::i32 m_nShadowBias = 0;
  bool m_bResolved = false;
  std::unordered_map<QTK::i32, QTK::StringId> m_stateSounds;
  std::array<InheritEntry, kMaxInherits> m_inherit;
  std::map<std::string, bool> m_fileExists;

 private:
  // The record whose spots answer for the state, and the shift of its spot
  // indices; null when the state has no record or is inherited over two levels.
  const StateRecord* GetSpotState(QTK::i32 state, QTK::i32& shift) const;

  std::unique_ptr<QTK::i32[]> m_pStateTable;
  QTK::i32 m_nStateTable = 0;
  // Set while Resolve runs: a parent still resolving leads back here.
  bool m_bResolving = false;
};

// The spot matrix: rotation about the axis by the angle in degrees, the first
// three rows scaled by scale / 100, translation = position / 100.
QTK::Matrix4F BuildSpotMatrix(const QTK::Vector3F& axis, float angleDegrees, const QTK::Point& position,
                              QTK::i32 scale);

}  // namespace ZMB
