/*
 * Creates, copies, saves, changes and destroys the engine-side objects of a realm. An object
 * starts on one shared default record, and a setter that has to store a value there first swaps in
 * a private record through EnsureOwnData, so m_pData may be written only after that step or a
 * HasOwnData test. Create reserves a handle slot, makes the class instance and passes both to
 * Construct, while a loaded object is default-constructed and then filled by Persist. Enum flags
 * are held by the realm's map, which GetMap looks up anew at each call. The destructor unwinds
 * parent, children, map, group, handle and data record in that order.
 */
#include "zmb/obj/obObject.h"

#include <algorithm>

#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/vars/luaVars.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obGroup.h"
#include "zmb/obj/obMotionWorld.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obRenderObj.h"
#include "zmb/obj/obSurface.h"
#include "zmb/map/mpMap.h"

namespace ZMB {

namespace {

// The id is built on the first call, so the order in which static objects are initialised does not
// matter.
const QTK::StringId& SilenceId() {
  static const QTK::StringId s_id("silence");
  return s_id;
}

// A record with the fresh values and born times 0, as made before any session.
GameObjectData* MakeStartupRecord() {
  auto* record = new GameObjectData();
  record->m_tBorn = 0;
  record->m_tBornAnim = 0;
  return record;
}

// Reading a save creates its objects by the class id.
const bool g_gameObjectRegistered = GameObject::RegisterClass();

// The fade radius of the renderer's variables; 90 while it is not registered.
i32 FadeCullRadius() {
  // The cast also gives null for a variable of another type, so that case falls back to 90 as
  // well.
  if (auto* var = dynamic_cast<LuaInt*>(FindLuaVar("const.FadeCullRadius"))) return var->Get();
  return 90;
}

void PersistOrientation(QTK::IPersistStream* stream, Orientation& o) {
  stream->Int16(&o.x);
  stream->Int16(&o.y);
  stream->Int16(&o.z);
  stream->Int16(&o.angle);
}

void PersistPoint(QTK::IPersistStream* stream, QTK::Point& p) {
  stream->Int32(&p.x);
  stream->Int32(&p.y);
  stream->Int32(&p.z);
}

}  // namespace

// HasOwnData compares addresses with this record, so it must stay one object for the whole run. It
// is held by pointer and not deleted, which keeps it valid for objects destroyed late during
// program exit.
GameObjectData& GetSharedObjectData() {
  static GameObjectData* s_record = MakeStartupRecord();
  return *s_record;
}

// A second record, separate from the shared one, so that an accidental write to the shared record
// would show up in ReportNonDefaultMembers.
GameObjectData& GetReferenceObjectData() {
  static GameObjectData* s_record = MakeStartupRecord();
  return *s_record;
}

// Both records exist before the first session can start.
namespace {
const bool g_sharedRecordsMade = (GetSharedObjectData(), GetReferenceObjectData(), true);
}

ObjectHooks& GetObjectHooks() {
  static ObjectHooks s_hooks;
  return s_hooks;
}

// ---------------------------------------------------------------------------
// The data record.

GameObjectData::GameObjectData() {
  if (g_pGameSession) {
    m_tBorn = static_cast<i32>(g_pGameSession->GetGameTime());
    m_tBornAnim = g_pGameSession->GetAnimTime();
  }
}

// The attached objects, the parent and the shapeshifter entity are only referenced here.
// GameObject's destructor destroys the children before it deletes the record.
GameObjectData::~GameObjectData() {
  delete m_pSoundState;
  if (m_pPath) m_pPath->Destroy(1);
  delete m_pBridgePoints;
}

// One routine serves both directions, so the order of the calls is the save format. When reading,
// the record must already be the owner's own, because SetEntity below writes through the owner
// into this same record.
void GameObjectData::Persist(QTK::IPersistStream* stream, GameObject& owner) {
  // The count comes from outside: the references are read as the bytes arrive.
  u32 count = static_cast<u32>(m_attaches.size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (GameObject* child : m_attaches) QTK::PersistObjectRef<GameObject>(stream, child);
  } else {
    m_attaches.clear();
    for (u32 i = 0; i < count; ++i) {
      GameObject* child = nullptr;
      QTK::PersistObjectRef<GameObject>(stream, child);
      m_attaches.push_back(child);
    }
  }
  PersistPoint(stream, m_ptPrevPos);
  PersistOrientation(stream, m_PrevOrientation);

  bool hasSound = m_pSoundState != nullptr;
  stream->Bool(&hasSound);
  if (hasSound) {
    // The fields are read in place, so a state has to exist first. One that is already there is
    // reused and overwritten.
    if (!stream->IsWriting() && !m_pSoundState) m_pSoundState = new SoundState{SilenceId(), 0, -1, -1};
    QTK::PersistStringId(stream, &m_pSoundState->id);
    stream->Int32(&m_pSoundState->start);
    stream->Int32(&m_pSoundState->loopStart);
    stream->Int32(&m_pSoundState->loopEnd);
  } else if (!stream->IsWriting()) {
    delete m_pSoundState;
    m_pSoundState = nullptr;
  }

  if (stream->IsWriting()) {
    QTK::PersistObjectRef<IObjectPath>(stream, m_pPath);
  } else {
    // The path is read into a local so that the old one can still be compared and destroyed. If
    // both are the same object it is kept, since destroying it would leave m_pPath dangling.
    IObjectPath* path = nullptr;
    QTK::PersistObjectRef<IObjectPath>(stream, path);
    if (m_pPath && m_pPath != path) m_pPath->Destroy(1);
    m_pPath = path;
  }
  QTK::PersistObjectRef<GameObject>(stream, m_pParent);
  stream->Int16(&m_idxAttachSpot);

  // The entity is saved by name and looked up again on reading, as a pointer would mean nothing in
  // the next run.
  QTK::StringId shapeshifter = m_pShapeshifterEntity ? m_pShapeshifterEntity->m_idName : QTK::StringId();
  QTK::PersistStringId(stream, &shapeshifter);
  if (!stream->IsWriting() && !shapeshifter.IsEmpty()) owner.SetEntity(shapeshifter, true);

  for (i32* t : {&m_tStateTime, &m_tBlendTime, &m_tBorn, &m_tBornAnim, &m_timePos, &m_timeAngle, &m_timeAxis,
                 &m_timePosDelta, &m_timeAngleDelta, &m_timeAxisDelta})
    stream->Int32(t);
  QTK::PersistStringId(stream, &m_idParFile);
  QTK::PersistStringId(stream, &m_idMaterial);
  stream->UInt32(&m_color);
  // Again: the shapeshifter above resets the spot of a read object.
  stream->Int16(&m_idxAttachSpot);
  stream->UInt8(&m_siModulation);
  stream->UInt8(&m_animSpeedModifier);
  stream->Int8(&m_VisualClass);
  stream->Int8(&m_nPlayer);
  // A damaged save could hold 0, which the animation timing divides by.
  if (m_animSpeedModifier == 0) m_animSpeedModifier = 1;
}

// ---------------------------------------------------------------------------
// Creation and destruction.

bool GameObject::RegisterClass() {
  QTK::GetPersistFactory()->Register(kClassId, []() -> QTK::IPersistent* { return new GameObject(); });
  return true;
}

// The slot is reserved with a null object before anything is allocated, so a full handle table
// ends the call with nothing to undo. Construct then claims the slot for the finished pointer. A
// class known only to the class manager has no record and gets its script side by default.
GameObject* GameObject::Create(const QTK::StringId& className) {
  ClassInfo* cls = GetClassInfo(className);
  IClassManager* manager = GetClassManager();
  if (!cls && !(manager && manager->ClassExists(className))) return nullptr;
  if (!g_pHandleManager) return nullptr;
  const i32 index = g_pHandleManager->AllocAsync(nullptr);
  if (index == 0) return nullptr;
  const bool createScriptSide = !(cls && cls->no_luaobject);
  IClassInstance* instance = CreateLuaClassInstance(className, -1);
  return new GameObject(instance, createScriptSide, index);
}

Handle GameObject::CreateHandle(const QTK::StringId& className) {
  GameObject* object = Create(className);
  return object ? object->GetHandle() : 0;
}

// The placeholder values, scale 0 among them, last only until Persist reads the saved ones.
// Construct is not run, so there is no class instance, entity or handle yet.
GameObject::GameObject() : m_ptPosition(0, 0), m_pData(&GetSharedObjectData()), m_nObjScale(0) {}

GameObject::GameObject(IClassInstance* instance, bool createScriptSide) : m_pData(&GetSharedObjectData()) {
  Construct(instance, createScriptSide, g_pHandleManager ? g_pHandleManager->AllocAsync(this) : 0);
}

GameObject::GameObject(IClassInstance* instance, bool createScriptSide, i32 handleIndex)
    : m_pData(&GetSharedObjectData()) {
  Construct(instance, createScriptSide, handleIndex);
}

// The order matters: the instance comes first because GetClass reads it, the small-object flag
// comes before the first use of the map, and the entity comes before the state that is checked
// against it.
void GameObject::Construct(IClassInstance* instance, bool createScriptSide, i32 handleIndex) {
  m_pClassInstance = instance;
  auto* luaInstance = dynamic_cast<CLuaClassInstance*>(instance);
  if (luaInstance) luaInstance->SetOwner(this);
  const ClassInfo* cls = GetClass();

  if (handleIndex != 0 && g_pHandleManager) {
    m_hHandle = g_pHandleManager->MakeHandle(handleIndex);
    g_pHandleManager->Claim(m_hHandle, this);
  }
  if (cls && cls->isTrailObject) {
    // Without this the visual class would be written into the shared record and change every
    // object that still uses it.
    EnsureOwnData();
    m_pData->m_VisualClass = 2;
  }
  // GetMap chooses the map by this flag, so it has to be set before the lookup below.
  SetBit(gofSmallObject, cls && cls->small_obj);
  if (IMap* map = GetMap()) {
    if (m_nObjFlags & gofAlwaysRenderable) map->AddAlwaysRenderable(this);
    DetachFromMap();
  }
  m_nObjFlags |= kDirtyFlags;
  m_nObjScale = 100;
  m_nColorWord = kDefaultColorWord;

  const Entity* classEntity = cls ? cls->entity : nullptr;
  // Passing the class's own entity name sets no shapeshifter and makes no private record. The call
  // is made for its other effect, the surface flags of an entity without collision bounds.
  SetEntity(classEntity ? classEntity->m_idName : QTK::StringId(), true);
  m_nState = ValidStateFor(GetDefaultState());

  if (cls && !cls->ParSystem.empty()) {
    EnsureOwnData();
    m_pData->m_idParFile = QTK::StringId(cls->ParSystem.c_str());
  } else if (HasOwnData()) {
    m_pData->m_idParFile = QTK::StringId();
  }
  if (cls && cls->minimap_size > 0) SetEnumFlags(efVisibleOnMinimap);
  if (cls && cls->use_billboards) SetEnumFlags(efHasBillboard);
  SetBit(gofNoCulling, cls && cls->no_culling);
  if (cls && cls->isCodeRendered) {
    EnsureOwnData();
    m_pData->m_VisualClass = 3;
  }
  // A class without a record gives neither enum nor game flags.
  if (cls && cls->enumFlags != 0xFFFFFFFFu) SetEnumFlags(cls->enumFlags);
  // A mask with all bits set is skipped instead of being ORed in, which would turn on every flag
  // at once. The same test guards the enum flags above.
  if (cls && cls->gameFlags != 0xFFFFFFFFu) {
    m_nObjFlags |= cls->gameFlags;
    if (cls->gameFlags & kHierarchyFlags) m_nObjFlags |= kDirtyFlags;
  }
  const i32 fadeMax = cls ? cls->fade_distance_max : -1;
  // With a radius of 90, a fade distance of -1 or 91 sets the flag, while 0 or 90 does not. An
  // object without a class record counts as -1.
  if (fadeMax == -1 || fadeMax > FadeCullRadius()) SetEnumFlags(efVisibleAfterFCR);
  // This comes last, so the script side is handed an object whose entity, state and flags are
  // already set.
  if (createScriptSide && luaInstance && g_LuaState) LuaPlaceObject(luaInstance, g_LuaState, false);
}

// With a state table, a state counts only when its entry is not 0. For entries 0, 5, 7, state 2
// stays 2, while states 0 and 9 both give 1, the lowest filled entry; a table of zeros gives -1.
// With an entity but no table, the answer depends on the default state alone and is -1 when that
// is negative. Without an entity the argument is returned unchecked.
i16 GameObject::ValidStateFor(i32 state) const {
  const Entity* entity = GetEntity();
  if (!entity) return static_cast<i16>(state);
  const i32 count = GetStateCount();
  if (entity->HasStateTable()) {
    if (state >= 0 && state < count && entity->GetStateTableEntry(state) != 0) return static_cast<i16>(state);
    for (i32 s = 0; s < count; ++s)
      if (entity->GetStateTableEntry(s) != 0) return static_cast<i16>(s);
    return -1;
  }
  const i32 defaultState = GetDefaultState();
  return static_cast<i16>(defaultState >= 0 ? defaultState : -1);
}

// With bit 0 clear only the destructor runs, and the memory remains the caller's to release.
void GameObject::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~GameObject();
}

GameObject::~GameObject() {
  ForgetCachedSurfaces(this);
  // Detach from the parent.
  if (GameObject* parent = m_pData ? m_pData->m_pParent : nullptr) parent->Detach(this);
  const ObjectHooks& hooks = GetObjectHooks();
  IMap* map = GetMap();
  if (m_nObjFlags & gofDeleted) {
    // A deleted object carries no usable position, so the map's record of it is put back while the
    // hook runs and the invalid point is restored afterwards. When both keep flags are set, the
    // animated one wins and emission is not stopped.
    if (map) m_ptPosition = map->GetDeletedPos(this);
    if (hooks.renderObjectDestroyed) {
      if (m_nObjFlags & gofKeepRenderAnimated)
        hooks.renderObjectDestroyed(this, false);
      else if (m_nObjFlags & gofKeepRender)
        hooks.renderObjectDestroyed(this, true);
    }
    m_ptPosition = QTK::Point::Invalid();
  }
  delete m_pRenderObj;
  m_pRenderObj = nullptr;
  // Each child's own destructor takes it out of the list.
  while (m_pData && !m_pData->m_attaches.empty()) {
    // The child's destructor calls Detach on its parent, which shortens this list, so the loop
    // takes the front entry again each time instead of using an iterator. This relies on each
    // listed child naming this object as its parent, and on m_pData still being alive here. Null
    // entries have no destructor to remove them and are erased directly.
    GameObject* child = m_pData->m_attaches.front();
    if (child)
      child->Destroy(1);
    else
      m_pData->m_attaches.erase(m_pData->m_attaches.begin());
  }
  if (map) {
    DetachFromMap();
    map->ForgetObject(this);
    m_ptPosition = QTK::Point::Invalid();
  }
  // The group is left through the handle, so this must come before ReleaseHandle sets it to 0.
  RemoveFromGroup(m_hHandle);
  ReleaseHandle();
  // The hooks receive an object whose handle is already 0 and whose children are gone, but whose
  // class instance and data record still exist. They can use the pointer only as long as the call
  // lasts.
  if (hooks.renderForget) hooks.renderForget(this);
  if (hooks.listenerForget) hooks.listenerForget(this);
  delete m_pClassInstance;
  m_pClassInstance = nullptr;
  // The test keeps the shared record from being deleted along with an object that never made its
  // own.
  if (HasOwnData()) delete m_pData;
  m_pData = nullptr;
}

void GameObject::ReleaseHandle() {
  const i32 index = HandleIndex(m_hHandle);
  // Validate stops a stale handle from freeing a slot that no longer belongs to this object. The
  // sign of the index tells the side of the table: positive is synchronous, negative asynchronous.
  if (index != 0 && g_pHandleManager && g_pHandleManager->Validate(m_hHandle)) {
    if (index > 0)
      g_pHandleManager->FreeSync(index);
    else
      g_pHandleManager->FreeAsync(index);
  }
  m_hHandle = 0;
}

// An empty class name copies class, entity and script properties. A named class keeps its own
// entity and takes only placement, scale, flags, state and running windows from the source.
GameObject* GameObject::Clone(GameObject* source, const QTK::StringId& className) {
  if (!source) return nullptr;
  GameObject* object = nullptr;
  if (className.IsEmpty()) {
    object = Create(source->GetClassName());
    if (!object) return nullptr;
    const Entity* entity = source->GetEntity();
    // The source may wear a shapeshifter entity, so its current entity is passed on by name. If
    // that is just the class's entity, SetEntity stores nothing.
    object->SetEntity(entity ? entity->m_idName : QTK::StringId(), true);
    if (object->m_pClassInstance && source->m_pClassInstance)
      object->m_pClassInstance->CopyFrom(*source->m_pClassInstance);
  } else {
    object = Create(className);
    if (!object) return nullptr;
    const ClassInfo* cls = object->GetClass();
    object->SetEntity(cls && cls->entity ? cls->entity->m_idName : QTK::StringId(), true);
  }
  object->SetEnumFlags(efNoGeometricSurf | efNoSurfaces);
  // The turn takes the source's windows; the angle drops its part of a degree.
  const GameObjectData& sd = *source->m_pData;
  object->SetPosInstant(source->m_ptPosition);
  // The integer division cuts to whole degrees: 5430 arc-minutes (90.5 degrees) become 90 and then
  // 5400.
  object->SetAngle(source->m_Orientation.angle / 60 * 60, sd.m_timeAngle, sd.m_timeAngleDelta);
  object->SetAxis(source->AxisPoint(), sd.m_timeAxis, sd.m_timeAxisDelta);
  object->SetScale(source->m_nObjScale);
  object->m_nObjFlags |= source->m_nObjFlags | kDirtyFlags;
  object->SetEnumFlags(source->GetEnumFlags());
  // The source's state index may have no entry in the copy's entity, above all when another class
  // was named, so it is checked against that entity.
  object->m_nState = object->ValidStateFor(source->m_nState);
  // The calls above set the copy's target transform. Copying the start values and windows
  // afterwards makes it continue from the same point of the movement as the source. A source at
  // rest skips this, and the copy is not given a private record for it.
  if (source->IsInterpolating() || source->m_pData->m_timeAngleDelta || source->m_pData->m_timeAxisDelta) {
    object->EnsureOwnData();
    GameObjectData& to = *object->m_pData;
    const GameObjectData& from = *source->m_pData;
    to.m_ptPrevPos = from.m_ptPrevPos;
    to.m_PrevOrientation = from.m_PrevOrientation;
    to.m_timePos = from.m_timePos;
    to.m_timeAngle = from.m_timeAngle;
    to.m_timeAxis = from.m_timeAxis;
    to.m_timePosDelta = from.m_timePosDelta;
    to.m_timeAngleDelta = from.m_timeAngleDelta;
    to.m_timeAxisDelta = from.m_timeAxisDelta;
  }
  return object;
}

// ---------------------------------------------------------------------------
// Queries.

u32 GameObject::GetEnumFlags() const {
  IMap* map = GetMap();
  return map ? map->GetEnumFlags(this) : 1;
}

void GameObject::SetEnumFlags(u32 flags) {
  if (IMap* map = GetMap()) map->SetEnumFlags(this, map->GetEnumFlags(this) | flags);
}

void GameObject::ClearEnumFlags(u32 flags) {
  if (IMap* map = GetMap()) map->ReplaceEnumFlags(this, map->GetEnumFlags(this) & ~flags);
}

void GameObject::DeleteDeferred() {
  if (IMap* map = GetMap()) map->DeleteObject(this);
}

void GameObject::ForgetFromMap() {
  if (IMap* map = GetMap()) map->ForgetObject(this);
  // The invalid point is the mark of an object that is in no map.
  m_ptPosition = QTK::Point::Invalid();
}

u32 GameObject::AddFlags(u32 flags) { return ChangeFlags(m_nObjFlags | flags, flags); }

u32 GameObject::RemoveFlags(u32 flags) { return ChangeFlags(m_nObjFlags & ~flags, flags); }

// The second argument is the mask the caller asked for, not the bits that really differ, so
// setting a hierarchy flag that is already set still marks the transform. For example, adding
// gofOnGround (0x800) to an empty word gives 0x78000800, while gofSyncState (0x400) gives just
// 0x400.
u32 GameObject::ChangeFlags(u32 word, u32 changed) {
  if (changed & kHierarchyFlags) word |= kDirtyFlags;
  m_nObjFlags = word;
  return word;
}

// The call descends through the attachments, and each object on the way enters itself in the
// always-renderable list. An object still on the shared record has an empty list there, so the
// loop ends at once.
void GameObject::SetHierarchyFlags(u32 flags) {
  AddFlags(flags);
  for (GameObject* child : m_pData->m_attaches)
    if (child) child->SetHierarchyFlags(flags);
  if (flags & gofAlwaysRenderable) MapAddAlwaysRenderable(this, this);
}

void GameObject::ClearHierarchyFlags(u32 flags) {
  RemoveFlags(flags);
  for (GameObject* child : m_pData->m_attaches)
    if (child) child->ClearHierarchyFlags(flags);
}

QTK::StringId GameObject::GetClassName() const {
  return m_pClassInstance ? m_pClassInstance->GetClassName() : QTK::StringId();
}

ClassInfo* GameObject::GetClass() const { return m_pClassInstance ? m_pClassInstance->GetClass() : nullptr; }

Entity* GameObject::GetEntity() const {
  if (m_pData && m_pData->m_pShapeshifterEntity) return m_pData->m_pShapeshifterEntity;
  return m_pClassInstance ? m_pClassInstance->GetEntity() : nullptr;
}

Realm* GameObject::GetRealm() const { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

IMap* GameObject::GetMap() const {
  Realm* realm = GetRealm();
  // A realm is in none of its own maps (and its object part outlives them).
  if (!realm || static_cast<const void*>(realm) == static_cast<const void*>(this)) return nullptr;
  const ObjectHooks& hooks = GetObjectHooks();
  const bool editorActive = hooks.editorActive && hooks.editorActive();
  const RealmOps& ops = GetRealmOps();
  // The small-object flag and the editor's state are read at each call, so changing either while
  // an object is placed can direct later calls to a different map than the one that holds it.
  return ops.map ? ops.map(realm, IsSmallObject() && !editorActive) : nullptr;
}

i32 GameObject::GetClockTime() const {
  if (!g_pGameSession) return 0;
  if (m_nObjFlags & gofRealTimeAnim) return g_pGameSession->GetAnimTime();
  return static_cast<i32>(g_pGameSession->GetGameTime());
}

// The new record is freshly constructed and not copied, which works because the shared one keeps
// its default values. The exception is the born times: they become the session's times at this
// moment, that is, of the first write. A reference from Data() taken earlier still points to the
// shared record.
void GameObject::EnsureOwnData() {
  if (m_pData == &GetSharedObjectData()) m_pData = new GameObjectData();
}

// The shapeshifter pointer is stored only for an entity that differs from the class's. If the
// class has entity A, the name A clears the pointer, B stores B, and an unknown name stores the
// error entity. An empty name stores null, after which GetEntity answers A again.
void GameObject::SetEntity(const QTK::StringId& name, bool refreshFlags) {
  const ClassInfo* cls = GetClass();
  const QTK::StringId classEntityName = cls && cls->entity ? cls->entity->m_idName : QTK::StringId();
  if (name == classEntityName) {
    if (HasOwnData()) m_pData->m_pShapeshifterEntity = nullptr;
  } else {
    Entity* found = nullptr;
    if (!name.IsEmpty()) {
      found = FindEntity(name);
      if (!found) {
        QTK_LOG_ERROR(QTK::g_dcDebug, "Unable to load entity '%s' for class '%s' (wrong name?)!", name.c_str(),
                      GetClassName().c_str());
        found = GetErrorEntity();
      }
    }
    // Null is already the shared record's value, so a private record is not made just to hold it.
    if (found || HasOwnData()) {
      EnsureOwnData();
      m_pData->m_pShapeshifterEntity = found;
    }
  }
  const Entity* entity = GetEntity();
  if (refreshFlags && !(entity && entity->HasCollisionBounds())) SetEnumFlags(efNoGeometricSurf | efNoSurfaces);
  // The spot is reset even when the entity stays the same. A caller that needs the old spot has to
  // put it back afterwards, as the second read in GameObjectData::Persist does.
  if (HasOwnData()) m_pData->m_idxAttachSpot = -1;
  m_nObjFlags &= ~gofBoneAttach;
}

// ---------------------------------------------------------------------------
// Accessors.

void GameObject::SetStateTime(i32 t) {
  // Zero is the default, so an object on the shared record already has it and needs no private
  // one. An existing sound state is moved to the new start time as well.
  if (t != 0) EnsureOwnData();
  if (!HasOwnData()) return;
  m_pData->m_tStateTime = t;
  if (m_pData->m_pSoundState) m_pData->m_pSoundState->start = t;
}

void GameObject::SetBlendTime(i32 t) {
  if (t != 0) EnsureOwnData();
  if (HasOwnData()) m_pData->m_tBlendTime = t;
}

GameObject* GameObject::GetAttach(i32 i) const {
  if (i < 0 || i >= GetAttachCount()) return nullptr;
  // An entry inside the range can itself be null, so callers have to test the result in both
  // cases.
  return m_pData->m_attaches[static_cast<size_t>(i)];
}

void GameObject::SetPlayer(i8 player) {
  EnsureOwnData();
  m_pData->m_nPlayer = player;
}

void GameObject::SetSIModulation(u8 v) {
  EnsureOwnData();
  m_pData->m_siModulation = v;
}

void GameObject::SetAnimSpeedModifier(i32 v) {
  EnsureOwnData();
  // The clamp has to come before the narrowing: 256 cast straight to u8 would become 0, which the
  // animation timing divides by.
  m_pData->m_animSpeedModifier = static_cast<u8>(std::clamp(v, 1, 255));
}

void GameObject::SetColor(u32 v) {
  EnsureOwnData();
  m_pData->m_color = v;
}

void GameObject::SetMaterialId(const QTK::StringId& id) {
  EnsureOwnData();
  m_pData->m_idMaterial = id;
}

void GameObject::SetPath(IObjectPath* path) {
  EnsureOwnData();
  // Setting the path the object already has must not destroy it. Null is accepted and just removes
  // the current path.
  if (m_pData->m_pPath && m_pData->m_pPath != path) m_pData->m_pPath->Destroy(1);
  m_pData->m_pPath = path;
}

void GameObject::ClearBridgePoints() {
  if (!HasOwnData()) return;
  delete m_pData->m_pBridgePoints;
  m_pData->m_pBridgePoints = nullptr;
}

void GameObject::PlaySound(const QTK::StringId& id, i32 start) {
  EnsureOwnData();
  // An existing state is overwritten in place, so a pointer from GetSoundState stays valid, and
  // loop points of the earlier sound go back to -1.
  if (!m_pData->m_pSoundState) m_pData->m_pSoundState = new SoundState{SilenceId(), 0, -1, -1};
  *m_pData->m_pSoundState = SoundState{id, start, -1, -1};
}

void GameObject::DeleteSoundState() {
  if (!HasOwnData()) return;
  delete m_pData->m_pSoundState;
  m_pData->m_pSoundState = nullptr;
}

void GameObject::SetRenderObj(IRenderObj* r) {
  // Passing the current render object again leaves it alive, and null destroys it without a
  // successor.
  if (m_pRenderObj != r) delete m_pRenderObj;
  m_pRenderObj = r;
}

// ---------------------------------------------------------------------------
// Persistence.

void GameObject::Persist(QTK::IPersistStream* stream) {
  stream->Section("GameObject");
  const bool reading = !stream->IsWriting();
  if (reading) {
    delete m_pClassInstance;
    // The new instance has no class yet. Its own Persist below reads the saved data into it, and
    // only then can GetClass give the record used for the entity.
    m_pClassInstance = CreateLuaClassInstance(QTK::StringId(), -1);
  }
  if (m_pClassInstance) m_pClassInstance->Persist(*stream);
  if (reading) {
    if (auto* luaInstance = dynamic_cast<CLuaClassInstance*>(m_pClassInstance)) luaInstance->SetOwner(this);
    const ClassInfo* cls = GetClass();
    SetEntity(cls && cls->entity ? cls->entity->m_idName : QTK::StringId(), false);
  }
  if (g_pHandleManager) {
    g_pHandleManager->PersistHandle(stream, m_hHandle);
    // A refused claim means the slot is not this object's. With the handle at 0, ReleaseHandle
    // will not touch that slot when the object dies.
    if (reading && HandleIndex(m_hHandle) != 0 && !g_pHandleManager->Claim(m_hHandle, this)) m_hHandle = 0;
  } else {
    // The value is read even though it is dropped, because skipping it would shift every field
    // that follows.
    stream->Int32(&m_hHandle);
    if (reading) m_hHandle = 0;
  }
  stream->UInt32(&m_nObjFlags);
  stream->Int16(&m_nMapIndex);
  PersistPoint(stream, m_ptPosition);
  PersistOrientation(stream, m_Orientation);
  // The flags must be read by now, since the small-object bit decides which map receives the
  // object. The data record comes later, so the saved start position and windows replace whatever
  // this move leaves in them.
  if (reading) SetPosInstant(m_ptPosition);
  stream->UInt16(&m_nObjScale);
  bool hasOwnData = HasOwnData();
  stream->Bool(&hasOwnData);
  if (hasOwnData) {
    EnsureOwnData();
    m_pData->Persist(stream, *this);
  }
  stream->Int16(&m_nState);
  if (reading) {
    // The saved word brings its own changed bits, which describe a render object that is not
    // saved. Setting all of them makes the next render object take the whole transform.
    m_nObjFlags |= kDirtyFlags;
    SetRenderObj(nullptr);
  }
  stream->UInt32(&m_nColorWord);
}

// ---------------------------------------------------------------------------
// The memory report.

bool GameObject::ReportNonDefaultMembers(const GameObjectData& r) {
  const GameObjectData& d = GetReferenceObjectData();
  auto same = [](const SoundState* a, const SoundState* b) {
    // Two missing states are equal, while one missing against one present is a difference.
    // Otherwise the contents are compared, as two records do not share a sound state.
    if (!a || !b) return a == b;
    return a->id == b->id && a->start == b->start && a->loopStart == b->loopStart && a->loopEnd == b->loopEnd;
  };
  const struct {
    const char* name;
    bool differs;
  } members[] = {
      {"m_tStateTime", r.m_tStateTime != d.m_tStateTime},
      {"m_tBlendTime", r.m_tBlendTime != d.m_tBlendTime},
      {"m_pSoundState", !same(r.m_pSoundState, d.m_pSoundState)},
      {"m_pPath", r.m_pPath != d.m_pPath},
      {"m_idParFile", r.m_idParFile != d.m_idParFile},
      {"m_tBorn", r.m_tBorn != d.m_tBorn},
      {"m_tBornAnim", r.m_tBornAnim != d.m_tBornAnim},
      {"m_attaches", r.m_attaches != d.m_attaches},
      {"m_pParent", r.m_pParent != d.m_pParent},
      {"m_idxAttachSpot", r.m_idxAttachSpot != d.m_idxAttachSpot},
      {"m_VisualClass", r.m_VisualClass != d.m_VisualClass},
      {"m_ptPrevPos", !(r.m_ptPrevPos == d.m_ptPrevPos)},
      {"m_PrevOrientation", !(r.m_PrevOrientation == d.m_PrevOrientation)},
      {"m_timePos", r.m_timePos != d.m_timePos},
      {"m_timeAngle", r.m_timeAngle != d.m_timeAngle},
      {"m_timeAxis", r.m_timeAxis != d.m_timeAxis},
      {"m_timePosDelta", r.m_timePosDelta != d.m_timePosDelta},
      {"m_timeAngleDelta", r.m_timeAngleDelta != d.m_timeAngleDelta},
      {"m_timeAxisDelta", r.m_timeAxisDelta != d.m_timeAxisDelta},
      {"m_color", r.m_color != d.m_color},
      {"m_siModulation", r.m_siModulation != d.m_siModulation},
      {"m_animSpeedModifier", r.m_animSpeedModifier != d.m_animSpeedModifier},
      {"m_idMaterial", r.m_idMaterial != d.m_idMaterial},
      {"m_nPlayer", r.m_nPlayer != d.m_nPlayer},
      {"m_pShapeshifterEntity", r.m_pShapeshifterEntity != d.m_pShapeshifterEntity},
      {"m_cacheOrientationTime", r.m_cacheOrientationTime != d.m_cacheOrientationTime},
      {"m_cachedAttachOrient", !(r.m_cachedAttachOrient == d.m_cachedAttachOrient)},
  };
  bool any = false;
  for (const auto& m : members) {
    if (!m.differs) continue;
    any = true;
    QTK_LOG(QTK::g_dcDebug, "\t%s member is different", m.name);
  }
  return any;
}

}  // namespace ZMB
