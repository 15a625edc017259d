// The minimap tests' class records: a class whose objects the map flags for
// the minimap when its size is above 0, with the marker colour.
#pragma once
#include "qtk/sys/crStringId.h"
#include "zmb/lua/class/luaClassManager.h"

inline ZMB::ClassInfo* AddMinimapClass(const char* name, QTK::i32 size, QTK::u32 colour) {
  auto* info = new ZMB::ClassInfo();
  info->no_luaobject = true;
  info->enumFlags = 0xFFFFFFFFu;  // none of its own
  info->gameFlags = 0xFFFFFFFFu;
  info->minimap_size = size;
  info->minimap_color = QTK::i32(colour);
  ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
  return info;
}
