/*
 * Turns the file names of an entity state into meshes, animations and materials. The extension is
 * looked up in a small table that yields a kind, and the kind indexes a table of function pointers
 * that do the loading. SetStateLoaders swaps entries of that second table, so a change affects
 * later loads throughout the process. The entity and state names kept here feed the error messages
 * alone.
 */
#include "vnx/entity/vnxStateLoaders.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "vnx/device/crLog.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meVertexMesh.h"

namespace VNX {

namespace {

// Copies of the caller's strings, so the caller may free its own once SetCurrentEntityNames
// returns.
std::string g_entityName;
std::string g_stateName;

// These adapters give loaders with differing parameters one signature, so that a table can hold
// them; an argument a kind has no use for is dropped here.
QTK::RCPtr<IMesh> LoadStatic(const char* name, QTK::u32 copies) { return LoadInstancedStaticMesh(name, copies); }
QTK::RCPtr<IMesh> LoadSkinned(const char* name, QTK::u32) { return LoadSkinMesh(name); }
QTK::RCPtr<IMesh> LoadVertex(const char* name, QTK::u32) { return LoadVertexMesh(name); }
QTK::RCPtr<IMesh> LoadModel(const char* name, QTK::u32 copies) { return Granny::LoadMesh(name, QTK::i32(copies)); }
QTK::RCPtr<IRenderAnim> LoadSkinnedAnim(const char* name, IMesh*) { return LoadSkinMeshAnim(name); }
QTK::RCPtr<IRenderAnim> LoadVertexAnim(const char* name, IMesh* mesh) { return LoadVertexMeshAnim(mesh, name); }
QTK::RCPtr<IRenderAnim> LoadModelAnim(const char* name, IMesh*) { return Granny::LoadAnim(name); }

struct KindLoaders {
  StateMeshLoader mesh;
  StateAnimLoader anim;  // null: the kind has no animations
};
// Indexed by StateResourceKind, so the rows must stay in the order of that enum.
KindLoaders g_loaders[kStateKinds] = {
    {&LoadStatic, nullptr},
    {&LoadSkinned, &LoadSkinnedAnim},
    {&LoadVertex, &LoadVertexAnim},
    {&LoadModel, &LoadModelAnim},
};

// The kind of a file extension, ignoring case; -1 for none.
int KindOf(const char* extension, bool animation) {
  struct Entry {
    const char* extension;
    StateResourceKind kind;
  };
  static const Entry meshes[] = {
      {"smsh", kStateStatic}, {"skmsh", kStateSkinned}, {"vmsh", kStateVertex},
      {"gr2", kStateModel},   {"glb", kStateModel},     {"gltf", kStateModel},
  };
  static const Entry anims[] = {
      {"skanm", kStateSkinned}, {"vanm", kStateVertex}, {"gr2", kStateModel},
      {"glb", kStateModel},     {"gltf", kStateModel},
  };
  const Entry* begin = animation ? anims : meshes;
  const Entry* end = animation ? anims + sizeof(anims) / sizeof(anims[0]) : meshes + sizeof(meshes) / sizeof(meshes[0]);
  // The whole extension has to match: "SMSH" gives kStateStatic, while "smsh2" or the empty text
  // after a final dot gives -1.
  for (const Entry* e = begin; e != end; ++e)
    if (strcasecmp(extension, e->extension) == 0) return e->kind;
  return -1;
}

}  // namespace

void SetCurrentEntityNames(const char* entity, const char* state) {
  g_entityName = entity ? entity : "";
  g_stateName = state ? state : "";
}
// The pointer leads into the stored string and holds only until the names are next set.
const char* GetCurrentEntityName() { return g_entityName.c_str(); }
const char* GetCurrentStateName() { return g_stateName.c_str(); }

void SetStateLoaders(StateResourceKind kind, StateMeshLoader mesh, StateAnimLoader anim, StateMeshLoader* oldMesh,
                     StateAnimLoader* oldAnim) {
  // kStateKinds is the number of kinds, not a kind. An index outside the table returns before the
  // old loaders are written, so the caller's variables keep their values.
  if (kind < 0 || kind >= kStateKinds) return;
  if (oldMesh) *oldMesh = g_loaders[kind].mesh;
  if (oldAnim) *oldAnim = g_loaders[kind].anim;
  if (mesh) g_loaders[kind].mesh = mesh;
  if (anim) g_loaders[kind].anim = anim;
}

bool LoadStateMesh(QTK::RCPtr<IMesh>& out, const char* name, QTK::u32 copies, bool replicate) {
  if (!name) name = "";
  // A dot in a directory name counts too: "a.b/rock" yields the extension "b/rock", which is
  // reported as unknown.
  const char* dot = std::strrchr(name, '.');
  if (!dot) {
    QTK_LOG_ERROR(g_dcEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has no extension!",
                  GetCurrentEntityName(), name, GetCurrentStateName());
    return false;
  }
  const int kind = KindOf(dot + 1, false);
  if (kind < 0) {
    QTK_LOG_ERROR(g_dcEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
                  GetCurrentEntityName(), name, GetCurrentStateName());
  } else {
    // A static mesh is replicated only for the default state; a model always
    // takes the copies asked for.
    const QTK::u32 count = kind == kStateStatic && !replicate ? 1 : copies;
    // With 8 copies asked for and `replicate` false, a static loader receives 1 and a model loader
    // 8; the default skinned and vertex loaders ignore the number.
    out = g_loaders[kind].mesh(name, count);
  }
  return bool(out);
}

bool LoadStateAnim(QTK::RCPtr<IRenderAnim>& out, const char* name, IMesh* mesh) {
  // Released first, so that the early returns below cannot leave an earlier animation behind.
  out.Release();
  if (!name) name = "";
  const char* dot = std::strrchr(name, '.');
  if (!dot) {
    QTK_LOG_ERROR(g_dcEntityPrecacheDbg, "Entity '%s': animation name '%s' for state '%s' has no extention!",
                  GetCurrentEntityName(), name, GetCurrentStateName());
    return false;
  }
  const int kind = KindOf(dot + 1, true);
  // The animation table never yields the static kind; the second test keeps a row without an
  // animation loader from being called through null.
  if (kind < 0 || !g_loaders[kind].anim) {
    QTK_LOG_ERROR(g_dcEntityPrecacheDbg, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
                  GetCurrentEntityName(), name, GetCurrentStateName());
    return false;
  }
  out = g_loaders[kind].anim(name, mesh);
  // Without a mesh there is nothing to compare with, so whatever loaded counts as a success.
  if (out && mesh && !out->IsCompatible(mesh)) {
    QTK_LOG_ERROR(g_dcEntityPrecacheDbg, "Entity '%s': animation '%s' don't match its mesh!", GetCurrentEntityName(),
                  name);
    return false;
  }
  return bool(out);
}

bool LoadStateMaterial(QTK::RCPtr<Material>& out, const char* name) {
  out = MaterialCache::GetMaterialDeferred(name ? name : "");
  return bool(out);
}

}  // namespace VNX
