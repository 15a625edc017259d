// The object query of the scripts' query functions (game.GetObjects,
// FilterObjects, CountObjects, FindMinObject, FindNearest): the settings it
// carries, the tests each candidate passes, and what it accumulates. The
// script library fills the settings from the query table, pushes the query's
// "filter" and then its "eval" value on the Lua stack (the evaluation function
// on top, the filter below it, for the whole call), drives the query over the
// object map through Visit or over a list through ProcessObject, and turns
// the results into Lua values. Runs under the global Lua lock.
#pragma once
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

class CLuaQuery : public IMapEnum {
 public:
  // Area kinds.
  enum AreaKind : QTK::i32 { akDefault = 0, akDetached = 1, akBox = 2, akCircle = 3, akLine = 4, akRealm = 5 };
  // Visit's answer when the filter asked to end the walk of the current map.
  static constexpr int kVisitBreak = 2;

  explicit CLuaQuery(lua_State* L);
  ~CLuaQuery() override = default;

  // Runs the object through the tests and the filter (always called when
  // there is one); returns kVisitBreak when the filter answered "break", else 1.
  int Visit(GameObject* object) override;
  QTK::u32 GetAllFlags() override { return static_cast<QTK::u32>(allFlags); }
  QTK::u32 GetAnyFlags() override { return static_cast<QTK::u32>(anyFlags); }

  // The object, or null when it is the editor's cursor object, a template
  // (unless templates are included) or, with Lua objects only, of a
  // no_luaobject class.
  GameObject* AcceptObject(GameObject* object);
  // True without classes, else the object's class is one of them or derives
  // from one (the global class manager; the live one when none is set).
  bool MatchClass(GameObject* object);
  // One candidate through the whole pipeline: tests, filter, evaluation, then
  // counted or collected. A filter's "break" keeps the object.
  void ProcessObject(GameObject* object);

  // Sets has filter and has eval from the two values on top of the stack
  // (filter below, evaluation function on top).
  void ReadQueryFunctions();
  // The filter protocol: true keeps the object; breakWalk is set for "break".
  bool CallFilterFunction(GameObject* object, bool& breakWalk);
  // The evaluation protocol: the object's value (0 after a fault).
  QTK::i32 CallEvalFunction(GameObject* object);

  std::vector<GameObject*> results;
  QTK::i32 bestValue = 1000000000;
  QTK::i32 count = 0;
  QTK::i32 matches = 0;  // objects that passed every test and the filter
  GameObject* bestObject = nullptr;
  bool hasEval = false;
  bool hasFilter = false;
  bool countOnly = false;
  bool includeTemplates = false;
  bool luaObjectsOnly = false;
  QTK::i32 allFlags = 0;
  QTK::i32 anyFlags = -1;
  std::vector<QTK::StringId> classes;
  lua_State* luaState;
  QTK::i32 areaKind = akDefault;
  QTK::Box areaBox;
  QTK::Point areaCentre;
  QTK::i32 radius = 0;
  QTK::Point linePoints[2];

 private:
  // Passes the tests, the filter and the accounting; false when dropped.
  bool Run(GameObject* object, bool& breakWalk);
};

}  // namespace ZMB
