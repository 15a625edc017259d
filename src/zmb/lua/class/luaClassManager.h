// Class managers: how the game's Lua classes (the tables of game.g_Classes,
// keyed by class name) relate, what their class-level properties hold, and the
// per-class settings records that engine code reads directly.
//
// CLuaClassManager reads the Lua tables afresh on every call; the snapshot
// CLuaStaticClassManager, built once after the autorun script, is the global
// class manager and answers without touching Lua. Everything that reads Lua
// runs under the global Lua lock.
#pragma once
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/class/luaObjectIface.h"

namespace ZMB {

using ClassList = std::vector<QTK::StringId>;

// A visitor over class names; the managers ignore its result and never stop early.
class IClassEnum {
 public:
  virtual ~IClassEnum() = default;
  virtual void Visit(const QTK::StringId& className) = 0;
};

// Every operation that fills a list clears it first; an unknown class gives an
// empty list and false.
class IClassManager {
 public:
  virtual ~IClassManager() = default;
  // cls equals base (by id), else IsDescendant.
  virtual bool IsKindOf(const QTK::StringId& cls, const QTK::StringId& base);
  // cls is one of bases, else IsDescendantOfAny.
  virtual bool IsKindOfAny(const QTK::StringId& cls, const ClassList& bases);
  // base is a proper ancestor of cls.
  virtual bool IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) = 0;
  // Some base of the list is an ancestor of cls (false for an empty list).
  virtual bool IsDescendantOfAny(const QTK::StringId& cls, const ClassList& bases) = 0;
  virtual void GetParents(const QTK::StringId& cls, ClassList& out) = 0;
  virtual void GetChildren(const QTK::StringId& cls, ClassList& out) = 0;
  virtual void GetAncestors(const QTK::StringId& cls, ClassList& out) = 0;
  virtual void GetDescendants(const QTK::StringId& cls, ClassList& out) = 0;
  virtual bool ClassExists(const QTK::StringId& cls) = 0;
  virtual bool HasDescendants(const QTK::StringId& cls) = 0;
  virtual void EnumClasses(IClassEnum& visitor) = 0;
  virtual void EnumDescendants(const QTK::StringId& cls, IClassEnum& visitor) = 0;
};

// The live manager over game.g_Classes. A class's table holds "__parents" (an
// array of parent names), "__ancestors" (a set keyed by ancestor names), the
// methods GetChildren (an array of child names) and GetDescendents (a set keyed
// by descendant names), and the class-level properties as plain fields. Fields
// are read raw; g_Classes[name] and the methods with ordinary indexing. Nothing
// here raises a Lua error or logs; every call leaves the stack as it found it.
class CLuaClassManager : public IClassManager {
 public:
  bool IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) override;
  bool IsDescendantOfAny(const QTK::StringId& cls, const ClassList& bases) override;
  void GetParents(const QTK::StringId& cls, ClassList& out) override;
  void GetChildren(const QTK::StringId& cls, ClassList& out) override;
  void GetAncestors(const QTK::StringId& cls, ClassList& out) override;
  void GetDescendants(const QTK::StringId& cls, ClassList& out) override;
  bool ClassExists(const QTK::StringId& cls) override;
  bool HasDescendants(const QTK::StringId& cls) override;
  void EnumClasses(IClassEnum& visitor) override;
  void EnumDescendants(const QTK::StringId& cls, IClassEnum& visitor) override;

  // The class table's raw field is a number, a string, a function.
  virtual bool IsPropNumber(const QTK::StringId& cls, const QTK::StringId& field);
  virtual bool IsPropString(const QTK::StringId& cls, const QTK::StringId& field);
  virtual bool IsPropFunction(const QTK::StringId& cls, const QTK::StringId& field);
  // A number: its value; a boolean: 1 or 0; anything else (nil too): -1.
  virtual int GetClassPropInt(const QTK::StringId& cls, const QTK::StringId& field);
  // A string: its characters (valid while the class table holds it); anything
  // else: "" (never null).
  virtual const char* GetClassPropString(const QTK::StringId& cls, const QTK::StringId& field);

 private:
  // Runs g_Classes[cls]:method() protected and hands the returned table to the
  // callback (key, value on top); false when the call failed or gave no table.
  template <class F>
  bool WalkMethodResult(const QTK::StringId& cls, const char* method, F&& each);
};

// The process-wide live manager (exists for the whole run).
CLuaClassManager& GetLuaClassManager();

// A snapshot of the hierarchy: per class its parents, children, ancestors and
// descendants. Built under the Lua lock; afterwards read-only, queried from any
// thread without Lua.
class CLuaStaticClassManager : public IClassManager, public IClassEnum {
 public:
  struct Node {
    ClassList parents;
    ClassList children;
    ClassList ancestors;
    ClassList descendants;
  };
  struct IdOrder {
    bool operator()(const QTK::StringId& a, const QTK::StringId& b) const {
      return static_cast<const void*>(a.c_str()) < static_cast<const void*>(b.c_str());
    }
  };

  bool IsDescendant(const QTK::StringId& cls, const QTK::StringId& base) override;
  bool IsDescendantOfAny(const QTK::StringId& cls, const ClassList& bases) override;
  void GetParents(const QTK::StringId& cls, ClassList& out) override;
  void GetChildren(const QTK::StringId& cls, ClassList& out) override;
  void GetAncestors(const QTK::StringId& cls, ClassList& out) override;
  void GetDescendants(const QTK::StringId& cls, ClassList& out) override;
  bool ClassExists(const QTK::StringId& cls) override;
  bool HasDescendants(const QTK::StringId& cls) override;
  void EnumClasses(IClassEnum& visitor) override;
  void EnumDescendants(const QTK::StringId& cls, IClassEnum& visitor) override;

  size_t GetClassCount() const { return m_classes.size(); }

 private:
  friend CLuaStaticClassManager* CreateStaticClassManager();
  // The build's visitor face: stores the four lists of one class.
  void Visit(const QTK::StringId& className) override;
  const Node* Find(const QTK::StringId& cls) const;

  std::map<QTK::StringId, Node, IdOrder> m_classes;
  CLuaClassManager* m_builder = nullptr;  // only while the snapshot is built
};

// Builds the snapshot from the live classes; the caller stores it as the
// global class manager.
CLuaStaticClassManager* CreateStaticClassManager();

// The global class manager (null until the game's autorun step sets it).
IClassManager* GetClassManager();
void SetClassManager(IClassManager* manager);

// The per-class settings that engine code reads directly (many times per
// frame), filled by ReloadStaticClasses. Records live until FreeClassInfos; a
// reload overwrites a record in place, so pointers to it stay valid. A class
// without a record counts as having no entity.
struct ClassInfo {
  bool no_luaobject = false;
  bool is_bakegrass = false;
  bool use_billboards = false;
  bool small_obj = false;
  bool no_culling = false;
  bool place_on_bridge = false;
  bool isShapeshifter = false;
  bool isTrailObject = false;
  bool isCodeRendered = false;
  QTK::i32 sort_key = 0;
  QTK::u32 enumFlags = 0;  // "__enumflags": the enum flags of the class's objects in their map
  QTK::u32 gameFlags = 0;  // "__gameflags"
  QTK::i32 scale_dev = 0;
  QTK::i32 color_dev = 0;
  QTK::i32 minimap_size = 0;
  QTK::i32 minimap_color = 0;
  QTK::i32 fade_distance_min = 0;
  QTK::i32 fade_distance_max = 0;
  QTK::i32 fade_distance_range = 0;
  QTK::i32 trail_length = 0;
  QTK::i32 pfclass = 0;
  Entity* entity = nullptr;
  std::string ShadowBias;
  std::string ParSystem;
};

using ClassInfoMap = std::unordered_map<QTK::StringId, ClassInfo*>;
// The process-wide class-info map.
ClassInfoMap& GetClassInfoMap();
// The record of the class, or null.
ClassInfo* GetClassInfo(const QTK::StringId& className);
inline ClassInfo* FindClassInfo(const QTK::StringId& className) { return GetClassInfo(className); }
// The record of the class, or a new record with empty strings (not yet in the
// map: the caller stores it; until then each call makes another).
ClassInfo* FindOrCreateClassInfo(const QTK::StringId& className);
// At engine teardown: frees every record, empties the map, then deletes the
// global class manager and sets it to null.
void FreeClassInfos();
inline void FreeClassLists() { FreeClassInfos(); }

// Fills one class's record from the live manager and stores it in the map.
class TReloadStaticClassesEnum : public IClassEnum {
 public:
  explicit TReloadStaticClassesEnum(ClassInfoMap* map) : m_map(map) {}
  void Visit(const QTK::StringId& className) override;

 private:
  ClassInfoMap* m_map;
};

// Refreshes the class-info records of every class of game.g_Classes; classes
// no longer there keep their old records.
void ReloadStaticClasses();

}  // namespace ZMB
