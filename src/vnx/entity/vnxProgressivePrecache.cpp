/*
 * Reads three name lists from an ini and works them off one item per step, shaders first, then
 * entities, then textures. Each item is removed before it is handled, so one that cannot be loaded
 * is not tried again and the lists always shrink. Entity items go through GetStateRenderData,
 * whose units run at once or are queued depending on the precache queue's state.
 */
#include <new>

#include "qtk/sys/crException.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/entity/vnxPrecache.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/obj/obEntityRegistry.h"

namespace VNX {

namespace {

void ReadSection(QTK::IIni* ini, const char* section, std::vector<std::string>& out) {
  QTK::RCPtr<QTK::IIni::IEnum> keys;
  ini->EnumKeys(section, keys);
  while (keys && keys->Next()) {
    const char* key = keys->GetName();
    if (!key) continue;
    const char* value = ini->GetString(section, key);
    out.emplace_back(value && *value ? value : key);
  }
}

// The list must not be empty. Erasing the front shifts the rest, so the cost grows with the list's
// length.
template <class T>
T TakeFirst(std::vector<T>& list) {
  T first = std::move(list.front());
  list.erase(list.begin());
  return first;
}

}  // namespace

ProgressivePrecache::ProgressivePrecache(QTK::IIni* ini) {
  if (!ini) return;
  ReadSection(ini, "Shaders", shaders);
  ReadSection(ini, "Entity", entities);
  ReadSection(ini, "Textures", textures);
}

void ProgressivePrecache::Step() {
  if (!shaders.empty()) {
    const std::string key = TakeFirst(shaders);
    if (g_ShaderCache) {
      QTK::RCPtr<Shader> shader;
      g_ShaderCache->GetShader(shader, key.c_str());
    }
    return;
  }
  if (!entities.empty()) {
    const std::string name = TakeFirst(entities);
    const QTK::StringId id(name.c_str());
    ZMB::Entity* entity = id.IsEmpty() ? nullptr : ZMB::FindEntity(id);
    if (!entity) {
      QTK_LOG(QTK::g_dcDebug, "Unable to precache entity %s!", name.c_str());
      return;
    }
    QTK_LOG(QTK::g_dcDebug, "Precaching entity %s...", name.c_str());
    // -1 both starts the walk and marks its end.
    for (QTK::i32 s = entity->GetNextState(-1); s != -1; s = entity->GetNextState(s)) GetStateRenderData(entity, s);
    return;
  }
  if (!textures.empty()) {
    const std::string name = TakeFirst(textures);
    TextureManager::GetTextureId(name.c_str(), TextureKind::Dynamic);
  }
}

ProgressivePrecache* CreatePrecache() {
  QTK::RCPtr<QTK::IIni> ini;
  try {
    if (QTK::FS::Exists(kPrecacheIni)) ini = QTK::LoadIni(kPrecacheIni);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Cannot read '%s': %s", kPrecacheIni, e.What().c_str());
  }
  // An absent or unreadable ini gives empty lists, so IsDone is true from the start. The names are
  // copied, so the ini can be released on return. The result is null if the object itself cannot
  // be allocated.
  return new (std::nothrow) ProgressivePrecache(ini.Get());
}

}  // namespace VNX
