// The loaders of an entity state's resources. The text after the last '.' of a
// file name selects the kind, whatever its case: meshes "smsh" (static),
// "skmsh" (skinned), "vmsh" (vertex-animated) and the models "glb", "gltf" and
// "gr2"; animations "skanm", "vanm" and the model kinds. Failures are logged in
// "EntityPrecacheDbg" with the entity and state whose render data is being
// built (the process-wide current names, so builds must not overlap).
#pragma once
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

// The entity and state names the loaders print; the builder of a state's
// render data sets them before it loads anything (null: "").
void SetCurrentEntityNames(const char* entity, const char* state);
const char* GetCurrentEntityName();
const char* GetCurrentStateName();

// Loads the mesh into `out` by its kind: a static mesh with `copies` copies
// when `replicate` is set, else one; a model with `copies` copies always.
// True when `out` holds a mesh afterwards.
bool LoadStateMesh(QTK::RCPtr<IMesh>& out, const char* name, QTK::u32 copies, bool replicate);
// Releases `out`, then loads the animation by its kind (for `mesh`, which may
// be null). An animation that does not fit the given mesh stays in `out`, is
// reported and answers false. True when `out` holds an animation.
bool LoadStateAnim(QTK::RCPtr<IRenderAnim>& out, const char* name, IMesh* mesh);
// The material through the material cache, its shader keys left for later;
// true when it loaded.
bool LoadStateMaterial(QTK::RCPtr<Material>& out, const char* name);

// The resource kinds the file extensions select.
enum StateResourceKind { kStateStatic, kStateSkinned, kStateVertex, kStateModel, kStateKinds };

// How each kind is loaded: the mesh (copies already chosen) and the animation
// for a mesh; null answers when the resource does not load.
using StateMeshLoader = QTK::RCPtr<IMesh> (*)(const char* name, QTK::u32 copies);
using StateAnimLoader = QTK::RCPtr<IRenderAnim> (*)(const char* name, IMesh* mesh);
// Replaces a kind's loaders (null keeps that loader) and answers the previous
// ones, so that a caller can put them back.
void SetStateLoaders(StateResourceKind kind, StateMeshLoader mesh, StateAnimLoader anim,
                     StateMeshLoader* oldMesh = nullptr, StateAnimLoader* oldAnim = nullptr);

}  // namespace VNX
