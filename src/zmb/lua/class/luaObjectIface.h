// Object handles, object lists, entities and the object map as the Lua class
// system and the object queries use them; the object code answers the
// services.
// Everything here is used under the global Lua lock.
#pragma once
#include <deque>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class IClassInstance;
class Entity;  // an entity record (zmb/obj/obEntity.h); the class system only passes it on

// A 32-bit object handle: slot index in bits 8..31, generation in bits 0..7; 0 is none.
using Handle = QTK::i32;

// Game flags of an object.
constexpr QTK::u32 gofEditorCursorObj = 2;
// Enumeration flags of an object in its map.
constexpr QTK::u32 efVisible = 8;
constexpr QTK::u32 efESO = 0x400;
constexpr QTK::u32 efTemplate = 0x200000;

// Game objects are the object library's records (zmb/obj/obObject.h); code
// here that calls them includes that header.
class GameObject;

// What the class system asks of the object code that no single object answers.
class IObjectServices {
 public:
  virtual ~IObjectServices() = default;
  // The live object of a handle, or null. A handle whose index lies outside the
  // handle table or whose generation differs is stale and is cleared where it
  // is held; 0 and a free slot of the right generation answer null and stay.
  virtual GameObject* ResolveHandle(Handle& handle) = 0;
  // One handle through the stream as the handle table saves it (a stale handle
  // is cleared and written as 0; reading restores its slot's generation). This
  // default writes and reads the value as it stands.
  virtual void PersistHandle(QTK::IPersistStream* stream, Handle& handle) { stream->Int32(&handle); }
  // The entity record registered under the name, or null.
  virtual Entity* FindEntity(const QTK::StringId& name) = 0;
};
// The installed services (null: every handle is stale, no entity is found).
void SetObjectServices(IObjectServices* services);
IObjectServices* GetObjectServices();

// A persistent list of object handles in order (class id "obls"). It may hold
// 0, stale handles and one handle more than once, never pointers, so it may
// outlive its objects. Its iterator stands only on live objects: on the way it
// clears stale handles and skips 0 and free slots, leaving them as they are.
class ObjList : public std::deque<Handle>, public QTK::IPersistent {
 public:
  static constexpr QTK::u32 kClassId = 0x6F626C73;  // "obls"

  // The persistence factory's creator: a new empty list.
  static ObjList* Create() { return new ObjList(); }
  // Registers the class id with the persistence factory (done at start-up).
  static bool RegisterClass();

  void Append(Handle handle) { push_back(handle); }
  size_t GetCount() const { return size(); }
  Handle GetAt(size_t index) const { return (*this)[index]; }
  // Removes the last handle (nothing when the list is empty).
  void PopBack() {
    if (!empty()) pop_back();
  }
  // Deletes the list.
  void Destroy() { delete this; }

  // The reserved word, then the count, then each handle through the object
  // services: stale handles are written as 0 and cleared in the list. Reading
  // replaces the list only when the whole list was read.
  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }

  // Saved ahead of the handles and read back with them; 0 in every list the
  // engine makes.
  QTK::u32 reserved = 0;

  class Iterator {
   public:
    explicit Iterator(ObjList& list);
    bool IsValid() const { return m_index < m_list.size(); }
    // The object at the position, resolved again (null once it has gone).
    GameObject* Get() const;
    void Next();

   private:
    void Settle();
    ObjList& m_list;
    size_t m_index = 0;
  };
};

// A visitor of an object-map enumeration (zmb/map/mpMap.h): it is offered the
// objects whose enum flag word w has every bit of GetAllFlags and some bit of
// GetAnyFlags; with the base masks every object whose word is not 0.
class IMapEnum {
 public:
  virtual ~IMapEnum() = default;
  // Called once per object; 2 ends the whole enumeration, anything else goes on.
  virtual int Visit(GameObject* object) = 0;
  virtual QTK::u32 GetAllFlags() { return 0; }
  virtual QTK::u32 GetAnyFlags() { return 0xFFFFFFFFu; }
};

}  // namespace ZMB
