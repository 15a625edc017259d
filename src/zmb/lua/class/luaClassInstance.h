// Class instances: the script half of a game object. Each live object has a Lua
// table, an instance of its Lua class, kept in game.g_LuaObjRefs under the
// object's Lua handle; IClassInstance reads and writes that table's properties
// for engine code that knows no Lua. CLuaClassInstance is its implementation.
//
// The scripts provide game.PlaceObject(className, nil, cobject) -> table,
// handle; game.DoneObject(table, true); game.CopyObj(destHandle, srcHandle);
// game.g_LuaObjRefs; and game.objlist (lists of object tables marked
// userdatatype__ = "objlist"). An object table's raw "__cobject" is a userdata
// of metatable "ZMB.object" holding the GameObject pointer; its metatable is
// its class table.
//
// Everything here runs under the global Lua lock on the global Lua state, and
// every operation leaves the Lua stack as it found it unless it says otherwise.
#pragma once
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

// Values a getter returns for an absent property.
constexpr QTK::i32 kLuaAbsentInt = static_cast<QTK::i32>(0x80000001u);
constexpr QTK::i32 kLuaAbsentCoord = static_cast<QTK::i32>(0x80000000u);
constexpr QTK::i32 kLuaAbsentZ = 0x7fffffff;
inline QTK::Point LuaAbsentPoint() { return QTK::Point(kLuaAbsentCoord, kLuaAbsentCoord, kLuaAbsentZ); }

// Property type codes of GetPropType.
enum LuaPropType : int {
  lptNumber = 0,
  lptString = 1,
  lptPoint = 2,
  lptBox = 3,
  lptObject = 4,   // a table whose field "class" is a string
  lptObjList = 5,  // a table whose field "userdatatype__" is "objlist"
  lptOther = 7,    // anything else, also an index past the end
};

class IClassInstance {
 public:
  virtual ~IClassInstance() = default;
  // The class-info record of the class, or null when the class is unknown.
  virtual ClassInfo* GetClass() const = 0;
  virtual QTK::StringId GetClassName() const = 0;
  // Copies the other instance's script state into this one.
  virtual void CopyFrom(const IClassInstance& other) = 0;
  // Getters; absent values: null, 0x80000001, false, (0x80000000,
  // 0x80000000, 0x7fffffff), empty, null, null.
  virtual const char* GetString(const QTK::StringId& name) = 0;
  virtual QTK::i32 GetInt(const QTK::StringId& name) = 0;
  virtual bool GetBool(const QTK::StringId& name) = 0;
  virtual QTK::Point GetPoint(const QTK::StringId& name) = 0;
  virtual std::vector<QTK::Point> GetPointList(const QTK::StringId& name) = 0;
  virtual GameObject* GetObject(const QTK::StringId& name) = 0;
  // A new list (the caller owns it) of the live objects' handles, or null.
  virtual ObjList* GetObjectList(const QTK::StringId& name) = 0;
  // Stores a new script object list holding the list's live objects.
  virtual void SetObjectList(const QTK::StringId& name, const ObjList& list) = 0;
  virtual void SetString(const QTK::StringId& name, const char* value) = 0;
  virtual void SetInt(const QTK::StringId& name, QTK::i32 value) = 0;
  virtual void SetBool(const QTK::StringId& name, bool value) = 0;
  virtual void SetPoint(const QTK::StringId& name, const QTK::Point& value) = 0;
  virtual void SetObject(const QTK::StringId& name, GameObject* value) = 0;
  // The entries of the object's own table (never its class table).
  virtual int GetPropCount() = 0;
  virtual QTK::StringId GetPropName(int index) = 0;
  virtual int GetPropType(int index) = 0;
  virtual void Persist(QTK::IPersistStream& stream) = 0;
  // The entity record of the class, or null.
  virtual Entity* GetEntity() const = 0;
};

class CLuaClassInstance : public IClassInstance {
 public:
  CLuaClassInstance(const QTK::StringId& className, int luaHandle);
  // Tears the script side down (DoneObject unless the class has no_luaobject)
  // and clears the table's "__cobject" pointer.
  ~CLuaClassInstance() override;
  CLuaClassInstance(const CLuaClassInstance&) = delete;
  CLuaClassInstance& operator=(const CLuaClassInstance&) = delete;

  ClassInfo* GetClass() const override { return m_classInfo; }
  QTK::StringId GetClassName() const override { return m_className; }
  void CopyFrom(const IClassInstance& other) override;
  const char* GetString(const QTK::StringId& name) override;
  QTK::i32 GetInt(const QTK::StringId& name) override;
  bool GetBool(const QTK::StringId& name) override;
  QTK::Point GetPoint(const QTK::StringId& name) override;
  // A non-point element raises the Lua error "'point' expected" inside a
  // protected call; outside any, where the error would end the process, it is
  // logged and the result is empty.
  std::vector<QTK::Point> GetPointList(const QTK::StringId& name) override;
  GameObject* GetObject(const QTK::StringId& name) override;
  ObjList* GetObjectList(const QTK::StringId& name) override;
  void SetObjectList(const QTK::StringId& name, const ObjList& list) override;
  void SetString(const QTK::StringId& name, const char* value) override;
  void SetInt(const QTK::StringId& name, QTK::i32 value) override;
  void SetBool(const QTK::StringId& name, bool value) override;
  void SetPoint(const QTK::StringId& name, const QTK::Point& value) override;
  // A null object stores nil.
  void SetObject(const QTK::StringId& name, GameObject* value) override;
  int GetPropCount() override;
  QTK::StringId GetPropName(int index) override;
  int GetPropType(int index) override;
  void Persist(QTK::IPersistStream& stream) override;
  Entity* GetEntity() const override { return m_classInfo ? m_classInfo->entity : nullptr; }

  void SetOwner(GameObject* owner) { m_owner = owner; }
  GameObject* GetOwner() const { return m_owner; }
  int GetLuaHandle() const { return m_luaHandle; }
  void SetLuaHandle(int handle) { m_luaHandle = handle; }

 private:
  // Pushes the property (raw field of the object table, else of its class
  // table, one level) or nil; returns the top to restore.
  int PushProperty(lua_State* L, const QTK::StringId& name);
  // Pushes the object table for a setter; false (nothing pushed) without a Lua half.
  bool BeginSet(lua_State* L, int& top);
  // Steps to the entry of the 0-based index (key and value on top); false
  // when the index is past the end.
  bool PushEntry(lua_State* L, int index, int& top);

  ClassInfo* m_classInfo;
  QTK::StringId m_className;
  int m_luaHandle;
  GameObject* m_owner = nullptr;
};

// A new instance of the class (class info looked up by name; no owner).
CLuaClassInstance* CreateLuaClassInstance(const QTK::StringId& className, int luaHandle);

// Creates the object's Lua table through game.PlaceObject. With keepOnStack it
// leaves exactly one value: the table, or nil after a failure.
void LuaPlaceObject(CLuaClassInstance* instance, lua_State* L, bool keepOnStack);
// Pushes game.g_LuaObjRefs[luaHandle] (possibly nil), all read raw.
void LuaPushObjRef(lua_State* L, int luaHandle);
// Pushes the object table; when there is none it logs the missing object and
// pushes a fresh empty table. Returns the top to restore.
int LuaPushObjectTable(lua_State* L, int luaHandle);
// Pushes the instance's object table, creating it with LuaPlaceObject when the
// object has none yet.
void LuaPushObject(lua_State* L, CLuaClassInstance* instance);
// Pushes the object's Lua table (nil for a null object or an object whose
// instance is no CLuaClassInstance); returns 1. The reference form returns nothing.
int LuaPushClassInstance(lua_State* L, GameObject* object);
void LuaPushClassInstance(lua_State* L, GameObject& object);
// Pushes a new objlist (game.objlist:new()) holding the objects' tables, or
// nothing when it could not be constructed (logged).
void LuaCreateObjList(lua_State* L, const std::vector<GameObject*>& objects);
// The same, returning the number of values pushed (1, or 0 after a failure).
int LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects);

// Whether a Lua error raised now on L would be caught by a protected call
// (rather than ending the process through the panic function).
bool LuaInProtectedCall(lua_State* L);

}  // namespace ZMB
