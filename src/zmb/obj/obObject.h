// Game objects: the engine half of every building, unit, tree, effect and
// editor marker in a realm. The object record keeps what is needed every frame
// (position, orientation, scale, state, flags, handle, tint and opacity); the
// larger data record is shared with one process-wide default record until the
// object first writes a data member (copy-on-write through EnsureOwnData).
//
// Objects are created by class name and live until Destroy(1); their handle
// comes from the asynchronous side of the handle table and stops resolving
// when they die. Everything here runs under the global Lua lock.
#pragma once
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/obj/obEntity.h"

namespace ZMB {

class IRenderObj;
class IPathfinder;
class Realm;
struct ClassInfo;
class IMap;  // a realm's object map
struct SurfaceTriangles;  // zmb/obj/obSurface.h

using QTK::i16;
using QTK::i32;
using QTK::i8;
using QTK::u16;
using QTK::u32;
using QTK::u8;
using QTK::i64;

// Game flags of the object record that the engine reads (the rest are the
// scripts' and other subsystems').
constexpr u32 gofEditorSelection = 0x1;
constexpr u32 gofPermanent = 0x4;
constexpr u32 gofAlwaysRenderable = 0x8;
constexpr u32 gofNoLoopAnim = 0x10;
constexpr u32 gofRealTimeAnim = 0x20;
constexpr u32 gofSyncState = 0x400;
constexpr u32 gofOnGround = 0x800;
constexpr u32 gofOnWater = 0x1000;
constexpr u32 gofDeleted = 0x2000;
constexpr u32 gofKeepRender = 0x4000;
constexpr u32 gofKeepRenderAnimated = 0x8000;
constexpr u32 gofReverseAnim = 0x10000;
constexpr u32 gofDontCollideAgainst = 0x40000;
constexpr u32 gofPointLight = 0x80000;
constexpr u32 gofKeepSound = 0x100000;
constexpr u32 gofLockedOrientation = 0x200000;
constexpr u32 gofMirrored = 0x800000;
constexpr u32 gofSmallObject = 0x1000000;
constexpr u32 gofNoCulling = 0x2000000;
constexpr u32 gofBoneAttach = 0x4000000;
constexpr u32 gofOwned = 0x80000000;
// The four flags whose change rebuilds the whole transform, and the four
// "changed since the render object last took it" bits.
constexpr u32 kHierarchyFlags = 0xa01800;
constexpr u32 kDirtyFlags = 0x78000000;

// Enumeration flags the object sets at construction.
constexpr u32 efVisibleAfterFCR = 0x2;
constexpr u32 efNoGeometricSurf = 0x4;
constexpr u32 efNoSurfaces = 0x10;
constexpr u32 efVisibleOnMinimap = 0x40;
constexpr u32 efHasBillboard = 0x10000;
constexpr u32 efDontSelectByChildren = 0x80000;
constexpr u32 efSelectable = 0x100000;

// An orientation: axis x, y, z with 4096 = 1.0 and an angle about it in
// arc-minutes (21600 a turn).
struct Orientation {
  i16 x = 0;
  i16 y = 0;
  i16 z = 4096;
  i16 angle = 0;
  bool operator==(const Orientation&) const = default;
};

// The object's current sound; "silence" stands for none.
struct SoundState {
  QTK::StringId id;
  i32 start = 0;
  i32 loopStart = -1;
  i32 loopEnd = -1;
};

// A path kept by an object (the path finder's path objects derive from it);
// destroyed through Destroy(1).
class IObjectPath : public QTK::IPersistent {
 public:
  virtual void Destroy(int flags) = 0;
};

// The bridge an object stands on: its control points (A, B, C, D along one
// line: up ramp, deck, down ramp; z is the bridge surface there) and the
// segment the object was last found on (0, 1 or 2). Cached, not saved.
struct BridgeRecord {
  std::vector<QTK::Point> points;
  i32 segment = 0;
};

// The per-object data record; the values below are those of a fresh record.
class GameObjectData {
 public:
  // A fresh record: born times from the game session (0 without one).
  GameObjectData();
  // Frees the sound state, the path and the bridge record.
  ~GameObjectData();
  GameObjectData(const GameObjectData&) = delete;
  GameObjectData& operator=(const GameObjectData&) = delete;

  // The attachments, positions, sound, references, times, ids and bytes in
  // their save order; the owner receives a read shapeshifter entity.
  void Persist(QTK::IPersistStream* stream, GameObject& owner);
  // No interpolation: no start position, the rest orientation, empty windows.
  void ResetInterpolation();

  std::vector<GameObject*> m_attaches;
  QTK::Point m_ptPrevPos = QTK::Point::Invalid();
  Orientation m_PrevOrientation;
  Orientation m_cachedAttachOrient;
  SoundState* m_pSoundState = nullptr;
  IObjectPath* m_pPath = nullptr;
  GameObject* m_pParent = nullptr;
  Entity* m_pShapeshifterEntity = nullptr;
  i32 m_tStateTime = 0;
  i32 m_tBlendTime = 0;
  i32 m_tBorn = 0;
  i32 m_tBornAnim = 0;
  i32 m_timePos = 0;
  i32 m_timeAngle = 0;
  i32 m_timeAxis = 0;
  i32 m_timePosDelta = 0;
  i32 m_timeAngleDelta = 0;
  i32 m_timeAxisDelta = 0;
  i32 m_cacheOrientationTime = -1;
  QTK::StringId m_idParFile;
  QTK::StringId m_idMaterial;
  u32 m_color = 0xFFFFFFFF;
  BridgeRecord* m_pBridgePoints = nullptr;  // cached bridge geometry, not saved
  i16 m_idxAttachSpot = -1;
  u8 m_siModulation = 100;
  u8 m_animSpeedModifier = 100;
  i8 m_VisualClass = 0;
  i8 m_nPlayer = 0;
};

// Made once at start-up (before any session): the record of every object that
// has not written a data member, and the reference of the memory report.
GameObjectData& GetSharedObjectData();
GameObjectData& GetReferenceObjectData();

// What the object library calls on objects it cannot reach itself: the
// renderer and the sound listener install these (none: nothing to tell).
struct ObjectHooks {
  // The renderer lets the render effect of a dying object finish.
  void (*renderObjectDestroyed)(GameObject* object, bool stopEmission) = nullptr;
  // The renderer and the listener drop what they keep of a destroyed object.
  void (*renderForget)(GameObject* object) = nullptr;
  void (*listenerForget)(GameObject* object) = nullptr;
  // Whether the level editor is active (installed by the editor while it is
  // entered; none: not active).
  bool (*editorActive)() = nullptr;
  // The sound listener's position (renderer units) and current hearing radius;
  // false when there is no listener.
  bool (*listenerPlace)(float (&position)[3], float& radius) = nullptr;
};
ObjectHooks& GetObjectHooks();

class GameObject : public QTK::IPersistent {
 public:
  static constexpr u32 kClassId = 0x676F626A;  // "gobj"
  static constexpr i32 kNoGroundZ = 0x7fffffff;
  static constexpr u32 kDefaultColorWord = 0x64646464;

  // A new object of the class with its class instance, handle and entity, not
  // yet placed. Null for a class the class manager does not know (and without
  // a class-info record), or when the handle table has no free slot.
  static GameObject* Create(const QTK::StringId& className);
  // The handle of a new object, 0 when none was made.
  static Handle CreateHandle(const QTK::StringId& className);
  // A copy of the source: of its class and entity (and script properties) for
  // the empty id, else of the named class. Null when none could be made.
  static GameObject* Clone(GameObject* source, const QTK::StringId& className);
  // Registers 'gobj' with the persistence factory (done at start-up).
  static bool RegisterClass();

  // Construction around an instance; the instance's owner becomes this object.
  GameObject(IClassInstance* instance, bool createScriptSide);
  // The persistence constructor: position (0, 0, no height), no instance, no
  // handle.
  GameObject();
  ~GameObject() override;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  // Bit 0 set: destroys and frees the object (the only way objects go).
  virtual void Destroy(int flags);
  void Persist(QTK::IPersistStream* stream) override;
  u32 GetClassId() override { return kClassId; }

  IClassInstance* GetClassInstance() const { return m_pClassInstance; }
  Handle GetHandle() const { return m_hHandle; }
  u32 GetFlags() const { return m_nObjFlags; }
  // Sets or clears flag bits of this object alone (no hierarchy, no dirty marks).
  void SetFlagBits(u32 bits, bool on) { SetBit(bits, on); }
  // The flags as the map holds them; 1 without a map.
  u32 GetEnumFlags() const;
  // ORs the flags into, or clears them from, the object's entry in its map
  // (nothing without a map).
  void SetEnumFlags(u32 flags);
  void ClearEnumFlags(u32 flags);
  // Game flags of this object alone: ORs them in, or clears them; when one of
  // them is a hierarchy flag the transform is marked changed. Returns the new
  // flag word.
  u32 AddFlags(u32 flags);
  u32 RemoveFlags(u32 flags);
  // The same on the object and, recursively, on its attached objects.
  void SetHierarchyFlags(u32 flags);
  void ClearHierarchyFlags(u32 flags);
  // The class name from the object's instance (the empty id without one).
  QTK::StringId GetClassName() const;
  // The class's record, or null.
  ClassInfo* GetClass() const;
  // The shapeshifter entity when set, else the class's; possibly null.
  Entity* GetEntity() const;
  // The realm of the current game session, or null; the object map of the
  // object's kind in it: the small-objects map for a small object while the
  // level editor is not active, else the main map.
  Realm* GetRealm() const;
  IMap* GetMap() const;

  // Deferred deletion through the map (nothing without a map).
  void DeleteDeferred();
  // The map forgets the object; the position becomes the invalid point.
  void ForgetFromMap();
  // Written only by the object map: the entry index in the object's cell, and
  // the mark of an object taken out for deferred deletion.
  void SetMapIndex(i16 index) { m_nMapIndex = index; }
  void MarkDeleted() { m_nObjFlags |= gofDeleted; }
  // The game time, or the animation time with gofRealTimeAnim; 0 without a session.
  i32 GetClockTime() const;

  // Copy-on-write: gives the object its own fresh data record once.
  void EnsureOwnData();
  bool HasOwnData() const { return m_pData != &GetSharedObjectData(); }
  const GameObjectData& Data() const { return *m_pData; }

  // Replaces the entity (the class's when the name is the class entity's);
  // an unknown name is logged and gives the error entity.
  void SetEntity(const QTK::StringId& name, bool refreshFlags);

  // Accessors of the data record.
  i32 GetBornTime() const { return m_pData->m_tBorn; }
  i32 GetBornAnimTime() const { return m_pData->m_tBornAnim; }
  i32 GetStateTime() const { return m_pData->m_tStateTime; }
  void SetStateTime(i32 t);
  i32 GetBlendTime() const { return m_pData->m_tBlendTime; }
  void SetBlendTime(i32 t);
  i32 GetAttachCount() const { return static_cast<i32>(m_pData->m_attaches.size()); }
  GameObject* GetAttach(i32 i) const;
  GameObject* GetParent() const { return m_pData->m_pParent; }
  i16 GetAttachSpot() const { return m_pData->m_idxAttachSpot; }
  i8 GetVisualClass() const { return m_pData->m_VisualClass; }
  i8 GetPlayer() const { return m_pData->m_nPlayer; }
  // Stores the player (the enum-flag masks follow in the realm's map).
  void SetPlayer(i8 player);
  u8 GetSIModulation() const { return m_pData->m_siModulation; }
  void SetSIModulation(u8 v);
  u8 GetAnimSpeedModifier() const { return m_pData->m_animSpeedModifier; }
  // Clamped to 1 ... 255.
  void SetAnimSpeedModifier(i32 v);
  u32 GetColor() const { return m_pData->m_color; }
  void SetColor(u32 v);
  QTK::StringId GetMaterialId() const { return m_pData->m_idMaterial; }
  void SetMaterialId(const QTK::StringId& id);
  QTK::StringId GetParticlesName() const { return m_pData->m_idParFile; }
  IObjectPath* GetPath() const { return m_pData->m_pPath; }
  // Destroys the previous path first.
  void SetPath(IObjectPath* path);
  // The walk parameters of the class's "walk_state" (defined with pathfinding):
  // the state's step length x scale / 100 (a missing state counts as step
  // length -1) and 100 x its cycle duration / its speed (0 without the state
  // or with speed 0). Nothing replaces values that are not positive.
  void GetWalkStepParams(i32& step, i32& stepTime) const;
  // Keeps the object's walking path when the request is the same, else gives
  // it the pathfinder's new path (defined with pathfinding). True when the
  // object has a path afterwards. The request's step and stepTime are the walk
  // parameters, 120 and 500 where they are not positive.
  static bool RequestPath(GameObject* object, IPathfinder* pathfinder, const QTK::Point* destBegin,
                          const QTK::Point* destEnd);
  void ClearBridgePoints();
  // The sound state: PlaySound starts one (id, start, no loop points).
  void PlaySound(const QTK::StringId& id, i32 start);
  void DeleteSoundState();
  const SoundState* GetSoundState() const { return m_pData->m_pSoundState; }

  u8 GetOpacity() const { return static_cast<u8>(m_nColorWord >> 24); }
  void SetOpacity(u8 v) { m_nColorWord = (m_nColorWord & 0xFFFFFF) | (static_cast<u32>(v) << 24); }
  u32 GetColorModifier() const { return m_nColorWord & 0xFFFFFF; }
  void SetColorModifier(u32 v) { m_nColorWord = (m_nColorWord & 0xFF000000) | (v & 0xFFFFFF); }
  bool IsSmallObject() const { return (m_nObjFlags & gofSmallObject) != 0; }
  void SetSmallObject(bool b) { SetBit(gofSmallObject, b); }
  bool IsNoCulling() const { return (m_nObjFlags & gofNoCulling) != 0; }
  IRenderObj* GetRenderObj() const { return m_pRenderObj; }
  // Destroys the previous render object and keeps the new one.
  void SetRenderObj(IRenderObj* r);

  const QTK::Point& GetPos() const { return m_ptPosition; }
  const Orientation& GetOrientation() const { return m_Orientation; }
  u16 GetScale() const { return m_nObjScale; }
  i16 GetState() const { return m_nState; }
  i16 GetMapIndex() const { return m_nMapIndex; }
  u32 GetColorWord() const { return m_nColorWord; }
  // Whether a position interpolation is running (a start position is kept).
  bool IsInterpolating() const { return !(m_pData->m_ptPrevPos == QTK::Point::Invalid()); }

  // -------------------------------------------------------------------------
  // Motion (obMotion.cpp). The target transform changes at once; with a
  // duration the drawn transform moves from where the object was drawn at t0
  // to the target over d ms, worked out whenever it is asked for. Angles are
  // arc-minutes (21600 a turn), axes have length 4096, times are clock times.
  static constexpr u32 kDirtyPosition = 0x08000000;
  static constexpr u32 kDirtyOrientation = 0x10000000;
  static constexpr u32 kDirtyScale = 0x20000000;
  static constexpr u32 kDirtyHierarchy = 0x40000000;

  void SetPos(const QTK::Point& pos, i32 t0, i32 d);
  // Moves without interpolation; the operation that first puts an object into
  // its map.
  void SetPosInstant(const QTK::Point& pos);
  void SetAngle(i32 angle, i32 t0, i32 d);
  void SetAngleDeg(i32 degrees, i32 t0, i32 d) { SetAngle(degrees * 60, t0, d); }
  // The axis is scaled to length 4096 first.
  void SetAxis(const QTK::Point& axis, i32 t0, i32 d);
  // Turns by whole degrees about the axis, on top of the current orientation.
  void Rotate(i32 degrees, const QTK::Point& axis, i32 t0, i32 d);
  void SetScale(u16 percent);
  void SetMirrored(bool mirrored);
  bool IsMirrored() const { return (m_nObjFlags & gofMirrored) != 0; }
  // Leaves the map; the position becomes the invalid point.
  void DetachFromMap();

  // Where and how the object is drawn at clock time t.
  QTK::Point GetVisualPos(i32 t) const;
  QTK::Point GetVisualPosNow() const { return GetVisualPos(GetClockTime()); }
  i32 GetVisualAngle(i32 t) const;
  i32 GetVisualAngleDeg(i32 t) const { return GetVisualAngle(t) / 60; }
  QTK::Point GetVisualAxis(i32 t) const;
  // Milliseconds left in a window of the hierarchy's root; 0 when none runs.
  i32 GetTimeToPosInterpolationEnd() const;
  i32 GetTimeToAngleInterpolationEnd() const;
  i32 GetTimeToAxisInterpolationEnd() const;
  // The latest end among the root's running windows; 0 when none.
  i32 GetInterpolationEndTime() const;
  bool IsPositionAnimated() const;
  bool IsOrientationAnimated() const;
  bool IsHierarchyDirty() const;
  // World units per second of the running position window.
  void GetVelocityVector(QTK::Point& out) const;
  // The height the object stands on at (x, y): ground, water or bridge;
  // kNoGroundZ without a realm.
  i32 GetGroundHeight(const QTK::Point& p) const;
  // A point, or a 2D box, of the object's frame in the world now.
  QTK::Point LocalToWorld(const QTK::Point& local) const;
  QTK::Box LocalBoxToWorld(const QTK::Box& local) const;
  QTK::Box GetVisualBBox() const;
  void GetVisualBoundingSphere(QTK::Point& centre, i32& radius) const;

  // -------------------------------------------------------------------------
  // States, animation timing, sounds and particle objects (obState.cpp).
  // An index the entity lacks is reported once per class and index and
  // replaced by the entity's first state. Surfaces are stamped again only for
  // the kinds that differ between the two states; attached objects move onto
  // the like-named spots of the new state.
  void SetState(i32 state);
  // Logs "Invalid state ..." once per class name and state index.
  static void ReportInvalidState(i32 state, const GameObject* object);
  // Animation length and action moment of a state in ms, scaled by the speed
  // modifier; 0 without entity or record.
  i32 GetAnimDuration(i32 state) const;
  i32 GetAnimDuration() const { return GetAnimDuration(m_nState); }
  i32 GetActionMoment(i32 state) const;
  i32 GetActionMoment() const { return GetActionMoment(m_nState); }
  // Milliseconds to the end of the current loop (the full length right after
  // the change, 1 in its last millisecond) and to the next action moment.
  i32 GetTimeToAnimEnd() const;
  i32 GetTimeToActionMoment() const;
  // The state's step scaled and turned to the angle (whole degrees).
  QTK::Point GetStepVector(i32 state, i32 degrees) const;
  // The script property "radius", else the state's bounding-sphere radius,
  // times the scale.
  i32 GetRadius() const;
  // Top of the current state's bounding sphere, scaled.
  i32 GetStateHeight() const;
  // With keep, the sound survives a change to a state without sound.
  void PlaySoundKeep(const QTK::StringId& id, i32 start, bool keep);
  // "silence" and the clock time without a sound state.
  void GetSoundState(QTK::StringId& id, i32& start) const;
  void SetSoundLoopPoints(i32 start, i32 end);
  // (-1, -1) without a sound state.
  void GetSoundLoopPoints(i32& start, i32& end) const;
  // Shows the particle file; only for an object without entity.
  void SetParticlesName(const QTK::StringId& file);

  // -------------------------------------------------------------------------
  // Surfaces (obSurface.cpp). The state's surfaces of the kinds in the mask
  // (bit k for kind k, -1 all) leave, or are stamped into, the realm's terrain
  // around the object.
  void RemoveSurfaces(i32 mask);
  void ApplySurfaces(i32 mask);
  // The current state's surface bounds in world x and y (mirrored with the
  // object); false when the state has none.
  bool GetWorldSurfaceBounds(QTK::Box& box) const;
  // Appends the world polygon of one kind of the current state (cached while
  // "const.ObjSurfaceCache" is not 0).
  void GetSurfacePolygon(i32 kind, std::vector<Entity::Surface>& polygon) const;
  // Adds the triangles of the masked kinds, and those of the attached objects,
  // to the collection.
  void CollectSurfaceTriangles(SurfaceTriangles& set, i32 mask) const;
  // The ray (world units) against the object: its box, then with precise its
  // walk surfaces, else its collision shapes. The hit is in world units.
  bool IntersectRay(const QTK::Point& origin, const QTK::Point& direction, QTK::Point& hit, bool precise) const;

  // -------------------------------------------------------------------------
  // Attachments and spots (obAttach.cpp). A child attached to a spot of this
  // object's entity follows this object's transform and dies with it.
  void Attach(GameObject* child, i32 spot);
  // The child, or null when it is not attached here.
  GameObject* Detach(GameObject* child);
  GameObject* DetachFromParent();
  // Save games are outside input: whether the parent and attachment links of
  // the objects agree (each listed child names the object as its parent and is
  // listed once, each parent lists its child, no parent chain loops); and the
  // cut of every such link, so that none of the objects destroys another.
  static bool IsHierarchyConsistent(const std::vector<GameObject*>& objects);
  static void CutHierarchyLinks(const std::vector<GameObject*>& objects);
  // Re-places the attached objects after this object's transform changed.
  void PlaceAttachments(i32 t0, const QTK::Point& pos, i32 angle, const QTK::Point& axis);
  // Brings the cached world orientation of the attach point up to time t.
  void RefreshAttachOrientation(i32 t) const;
  // The scale in percent down the chain of parents and spots.
  i32 GetWorldScale() const;
  i32 GetSpotWorldScale(i32 spot) const;
  i32 GetWorldOpacity() const;
  void SetHierarchyEnumFlags(u32 flags);
  void ClearHierarchyEnumFlags(u32 flags);
  // Spot index ranges of the state: (-1, -1) without entity or when empty.
  void GetSpotRange(i32 state, i32 type, i32& first, i32& end) const;
  void GetAllSpotsRange(i32 state, i32& first, i32& end) const;
  // A spot of the type (falling back to "origin" spots), or -1.
  i32 GetRandomSpot(i32 state, i32 type) const;
  i32 GetNearestSpot(i32 state, i32 type, const QTK::Point& point) const;
  QTK::Point GetSpotVisualPos(i32 spot) const;
  QTK::Point GetSpotRenderPos(i32 spot) const;
  // The spot's turn on top of the object's target orientation, whole degrees.
  void GetSpotRotation(i32 spot, i32& degrees, QTK::Point& axis) const;

  // Groups (zmb/obj/obGroup.h): an object is grouped when the group-link map
  // gives it a next member.
  class IGroupEnum : public virtual QTK::IRefCounted {
   public:
    virtual bool MoveNext() = 0;
    virtual GameObject* GetCurrent() = 0;
    virtual void Reset() = 0;
  };
  static bool IsGrouped(GameObject* object);
  // A new enumerator over the object's group (empty when it is not grouped),
  // with one reference held by the caller.
  static IGroupEnum* EnumGroup(GameObject* object);

  // Compares the record with the reference record member by member; logs
  // "\t%s member is different" for each difference in the category "Debug".
  static bool ReportNonDefaultMembers(const GameObjectData& record);

 private:
  GameObject(IClassInstance* instance, bool createScriptSide, i32 handleIndex);
  void Construct(IClassInstance* instance, bool createScriptSide, i32 handleIndex);
  void SetBit(u32 bit, bool on) { m_nObjFlags = on ? (m_nObjFlags | bit) : (m_nObjFlags & ~bit); }
  // Stores the new flag word, with the changed bits marked when `changed` holds
  // a hierarchy flag.
  u32 ChangeFlags(u32 word, u32 changed);
  // The state the entity answers for the default state: itself, or the lowest
  // state with a record, -1 when there is none.
  i16 ValidStateFor(i32 state) const;
  // Frees the handle's slot while the handle is current; the handle becomes 0.
  void ReleaseHandle();
  // Motion helpers (obMotion.cpp).
  bool InTerrainDecalState() const;
  const GameObject* Root() const;
  QTK::Point AxisPoint() const { return QTK::Point(m_Orientation.x, m_Orientation.y, m_Orientation.z); }
  void SetAxisField(const QTK::Point& a);
  void LoadBridgeRecord() const;

  QTK::Point m_ptPosition = QTK::Point::Invalid();
  Orientation m_Orientation;
  IClassInstance* m_pClassInstance = nullptr;
  IRenderObj* m_pRenderObj = nullptr;
  GameObjectData* m_pData;
  u32 m_nColorWord = kDefaultColorWord;  // tint in the low 24 bits, opacity percent above
  mutable i32 m_nGroundZ = kNoGroundZ;  // cached ground height under a resting object
  u32 m_nObjFlags = 0;
  i16 m_nMapIndex = 0;
  i16 m_nState = 0;
  u16 m_nObjScale = 100;
  Handle m_hHandle = 0;
};

// A new object of the class "ParSystem" showing the particle file, with the
// file's sound when "Data/Sounds/<file>.xml" exists; not yet placed. Null when
// none could be made.
GameObject* CreateParticleObject(const QTK::StringId& file);
// Debug aid: a short-lived particle marker at the sound listener, scaled to its
// hearing radius. Nothing without a listener.
void ShowListener();

}  // namespace ZMB
