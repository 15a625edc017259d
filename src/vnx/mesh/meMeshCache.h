// Meshes by name: each mesh kind's cache derives from this one and loads its own
// class of mesh.
#pragma once
#include "vnx/render/reMeshBase.h"

namespace VNX {

class MeshCache : public CountedResCache<IMesh> {};

}  // namespace VNX
