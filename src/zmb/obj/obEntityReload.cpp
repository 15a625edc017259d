/*
 * Answers the reload functions' queries by position, reading the entity registry afresh on each
 * call and keeping no copy of its own. An entity index follows load order, and state and mesh
 * indices follow the entity's own vectors. State and mesh queries with an index out of range yield
 * zero or an empty string.
 */
#include "zmb/obj/obEntityReload.h"

#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"

namespace ZMB {

namespace {

Entity* EntityAt(size_t entity) {
  // Compared as size_t before the cast, so a huge index cannot be narrowed into a valid one.
  if (entity >= static_cast<size_t>(GetEntityNameCount())) return nullptr;
  return FindEntity(GetEntityNameByIndex(static_cast<QTK::i32>(entity)));
}

const Entity::StateRecord* StateAt(size_t entity, size_t state) {
  const Entity* e = EntityAt(entity);
  if (!e || state >= e->m_states.size()) return nullptr;
  return &e->m_states[state];
}

// The base's destructor is protected, so a derived class is needed to create an object.
class Host final : public EntityReloadHost {};

}  // namespace

size_t EntityReloadHost::EntityCount() { return static_cast<size_t>(GetEntityNameCount()); }

std::string EntityReloadHost::EntityName(size_t entity) {
  return GetEntityNameByIndex(static_cast<QTK::i32>(entity)).c_str();
}

size_t EntityReloadHost::StateCount(size_t entity) {
  const Entity* e = EntityAt(entity);
  return e ? e->m_states.size() : 0;
}

std::string EntityReloadHost::StateFileName(size_t entity, size_t state) {
  const Entity::StateRecord* r = StateAt(entity, state);
  return r ? r->m_strAnimFile : std::string();
}

size_t EntityReloadHost::MeshCount(size_t entity, size_t state) {
  const Entity::StateRecord* r = StateAt(entity, state);
  return r ? r->m_meshes.size() : 0;
}

std::string EntityReloadHost::MeshFileName(size_t entity, size_t state, size_t mesh) {
  const Entity::StateRecord* r = StateAt(entity, state);
  return r && mesh < r->m_meshes.size() ? r->m_meshes[mesh].name : std::string();
}

std::vector<std::string> EntityReloadHost::MeshAnimationFiles(size_t, size_t, size_t) { return {}; }

void InstallEntityReloadHost() {
  // Static, so the pointer handed over outlives this call; repeated calls pass the same object.
  static Host s_host;
  SetReloadHost(&s_host);
}

}  // namespace ZMB
