// The editor's selection: the handles of the selected objects (entries may be
// stale). The editor fills it; the editor camera frames and orbits it.
#pragma once
#include "zmb/lua/class/luaObjectIface.h"

namespace EDIT {

extern ZMB::ObjList EditorSelection;

}  // namespace EDIT
