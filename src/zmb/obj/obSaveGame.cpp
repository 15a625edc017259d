// The save-game file: the game session (clock, random generator, handle
// table, the application's game data and the realm with its objects) and then
// the Lua state, in one persistence stream with no header.
#include <exception>
#include <unordered_set>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

constexpr const char* kSaveGamePath = "AppData/Save/savegame.rlm";
// The memory block of a save grows in steps of 64 KiB.
constexpr QTK::u32 kSaveBlockStep = 0x10000;

// Every game object the stream has read (the realm's object part included).
std::vector<GameObject*> ObjectsRead(const QTK::CStreamPSRead& reader) {
  std::vector<GameObject*> objects;
  for (QTK::u32 i = 0; i < reader.GetObjectCount(); ++i)
    if (auto* object = dynamic_cast<GameObject*>(reader.GetObject(i))) objects.push_back(object);
  return objects;
}

// After a failed read the stream's plain objects are owned by nobody, or by one
// another in ways the damaged file chose. Every hierarchy link between them is
// cut, each map keeps only the objects no map before it claimed, a realm keeps
// the records it took, and whatever is left owns itself and is destroyed.
void FreeObjectsRead(const QTK::CStreamPSRead& reader) {
  const RealmOps& ops = GetRealmOps();
  std::vector<QTK::IPersistent*> all;
  for (QTK::u32 i = 0; i < reader.GetObjectCount(); ++i)
    if (QTK::IPersistent* object = reader.GetObject(i)) all.push_back(object);
  GameObject::CutHierarchyLinks(ObjectsRead(reader));

  std::vector<Realm*> realms;
  std::unordered_set<QTK::IPersistent*> owned;
  for (QTK::IPersistent* object : all)
    if (Realm* realm = ops.fromPersistent ? ops.fromPersistent(object) : nullptr) {
      realms.push_back(realm);
      owned.insert(object);
      std::vector<QTK::IPersistent*> parts;
      if (ops.components) ops.components(realm, parts);
      owned.insert(parts.begin(), parts.end());
    }
  // A game object destroys its path, and decorators and realms what they hold.
  for (GameObject* object : ObjectsRead(reader))
    if (IObjectPath* path = object->GetPath()) owned.insert(path);
  if (ops.heldByAnother)
    for (QTK::IPersistent* object : all)
      if (ops.heldByAnother(object)) owned.insert(object);
  // The realms' maps claim first, then the maps no realm took.
  std::vector<CMap*> maps;
  for (QTK::IPersistent* object : all)
    if (auto* map = dynamic_cast<CMap*>(object); map && owned.count(object)) maps.push_back(map);
  for (QTK::IPersistent* object : all)
    if (auto* map = dynamic_cast<CMap*>(object); map && !owned.count(object)) maps.push_back(map);
  std::unordered_set<QTK::IPersistent*> claimed;
  for (CMap* map : maps) {
    ObjectVector held;
    map->CollectOwned(held);
    for (GameObject* object : held) {
      QTK::IPersistent* as = object;
      if (owned.count(as) || !claimed.insert(as).second) {
        map->RemoveObject(object);
        map->ForgetObject(object);
      }
    }
  }
  for (Realm* realm : realms)
    if (ops.destroy) ops.destroy(realm);
  for (QTK::IPersistent* object : all) {
    if (owned.count(object) || claimed.count(object)) continue;
    if (auto* map = dynamic_cast<IMap*>(object))
      map->Destroy(1);
    else if (auto* gameObject = dynamic_cast<GameObject*>(object))
      gameObject->Destroy(1);
    else
      delete object;
  }
}

// The checks a restored game needs beyond what each record's reader checked:
// the hierarchy links of all objects read must agree, since the visual getters
// and the deferred deletion follow parent chains; each object holds its own
// handle; and every asynchronous slot the table marks in use belongs to an
// object read, since a slot no object releases is lost to every later game.
void CheckObjectsRead(const QTK::CStreamPSRead& reader) {
  const std::vector<GameObject*> objects = ObjectsRead(reader);
  if (!GameObject::IsHierarchyConsistent(objects)) QTK_THROW(QTK::Persist::ExInvalidValue("object hierarchy"));
  if (!g_pHandleManager) return;
  const std::vector<i32> freeList = g_pHandleManager->GetFreeIndices();
  const std::unordered_set<i32> free(freeList.begin(), freeList.end());
  std::unordered_set<Handle> handles;
  u32 asyncInUse = 0;
  for (GameObject* object : objects) {
    Handle handle = object->GetHandle();
    if (handle == 0) continue;
    if (!handles.insert(handle).second || g_pHandleManager->Resolve(handle) != object)
      QTK_THROW(QTK::Persist::ExInvalidValue("object handle held twice"));
    // A slot on a free queue would be handed to a new object while this one holds it.
    if (free.count(HandleIndex(handle))) QTK_THROW(QTK::Persist::ExInvalidValue("object handle of a free slot"));
    if (HandleIndex(handle) < 0) ++asyncInUse;
  }
  if (asyncInUse != g_pHandleManager->GetAsyncInUse())
    QTK_THROW(QTK::Persist::ExInvalidValue("handles in use without their objects"));
}

}  // namespace

bool GameSession::SaveGameSession() {
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock(kSaveBlockStep);
    {
      QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
      Persist(stream.Get());
      LuaSaveState(stream.Get());
    }
    using namespace QTK::FS;
    QTK::RCPtr<QTK::IBlock> file =
        QTK::FS::Open(kSaveGamePath, fRead | fWrite | fCreate | fTruncate | fShareRead | fShareWrite);
    QTK::CopyBlock(block, file);
    return true;
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "The game could not be saved: %s", e.What().c_str());
    return false;
  } catch (const std::exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "The game could not be saved: %s", e.what());
    return false;
  }
}

bool GameSession::RestoreGameSession(const char* path) {
  try {
    if (g_pHandleManager) {
      g_pHandleManager->LogStats();
      g_pHandleManager->Reset();
    }
    ResetAnimTime();
    ResetLocalTime();
    ResetGameTime();
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock(kSaveBlockStep);
    {
      using namespace QTK::FS;
      QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(path ? path : "", fRead | fWrite | fShareRead | fShareWrite);
      QTK::CopyBlock(file, block);
    }
    QTK::RCPtr<QTK::CStreamPSRead> reader(new QTK::CStreamPSRead(QTK::CreateReadStream(block)));
    Realm* const before = m_realm;
    try {
      Persist(reader.Get());
      CheckObjectsRead(*reader);
      LuaLoadState(reader.Get());
    } catch (...) {
      // The realm read is not kept: everything read goes, and the table is
      // left empty for the next game.
      m_realm = before;
      FreeObjectsRead(*reader);
      if (g_pHandleManager) g_pHandleManager->Reset();
      throw;
    }
    return true;
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "The game could not be restored: %s", e.What().c_str());
    return false;
  } catch (const std::exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "The game could not be restored: %s", e.what());
    return false;
  }
}

}  // namespace ZMB
