// The global class manager as engine code asks it, and class lists: class names
// written as text by scripts and editor settings ("Unit, Animal"), turned into
// class ids, expanded to their placeable descendants and reduced to the enum
// flags all their classes share.
//
// Everything that consults the class manager may run Lua: callers hold the
// global Lua lock.
#pragma once
#include <string>

#include "zmb/lua/class/luaClassManager.h"

namespace ZMB {

// The global class manager's operations (false, or nothing, without one).
void ClassManagerEnumClasses(IClassEnum* visitor);
bool ClassManagerClassExists(const QTK::StringId& cls);
bool ClassManagerIsDescendant(const QTK::StringId& cls, const QTK::StringId& base);
bool ClassManagerIsKindOf(const QTK::StringId& cls, const QTK::StringId& base);
bool ClassManagerIsKindOfAny(const QTK::StringId& cls, const ClassList& bases);

// Cuts the text into names at every run of ',' and ' '. Names the class
// manager knows go to the list, the others to the error text, joined by ", ".
// Both outputs are emptied first.
void SplitClassList(const char* text, ClassList& list, std::string& errors);
// The known classes of the text; unknown names are dropped without a message.
ClassList ParseClassList(const char* text);
// Each class's descendants (in the class manager's order), then the class
// itself, leaving out every class that IsBaseClassWithoutEntity. Duplicates stay.
ClassList ExpandClassList(const ClassList& input);
// True when the class has descendants and no entity (or no record).
bool IsBaseClassWithoutEntity(const QTK::StringId& cls);
// The enum flags shared by every listed class with a record (classes without
// one restrict nothing); 0 for an empty list.
QTK::u32 GetCommonClassEnumFlags(const ClassList& list);

}  // namespace ZMB
