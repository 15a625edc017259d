// The static-mesh factory: the module-wide state of static meshes (the device's
// two vertex declarations, the vertex and index pools meshes take their ranges
// from, the mesh cache, and the copy count of the next load), and the cache of
// static meshes by file name. Created once at renderer start-up and destroyed
// at shutdown; loads may come from any thread, one at a time.
#pragma once
#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meMeshCache.h"
#include "vnx/mesh/meMeshData.h"

namespace VNX {

class StaticMeshCache : public MeshCache {
 public:
  // The kind's LoadObject: the file read whole into a new static mesh.
  bool Load(const char* path, Handle& out, int option) override;
  // Reads the file (the cache's folder, then the name) into CPU geometry
  // through a temporary mesh, entering nothing; false when the file does not
  // exist or does not load.
  bool LoadGeometry(const char* name, MeshGeometry& geometry);
};

// Stores the pools, creates the cache and the two declarations (a failure to
// create one is a fatal device error). A second initialisation is fatal.
void InitStaticMeshFactory(Platform::Gfx::Device* device, VertexBufferList* vertexPool, IndexBufferList* indexPool);
// Releases the declarations and destroys the cache (flushing it).
void DoneStaticMeshFactory();

StaticMeshCache* GetStaticMeshCache();
VertexBufferList* GetStaticMeshVertexPool();
IndexBufferList* GetStaticMeshIndexPool();
// Declaration B (tangent frame, 32 bytes) or A (packed normal, 24 bytes).
Platform::Gfx::VertexDeclaration* GetStaticMeshDeclaration(bool tangentFrame);
// The copies the next load replicates (1 outside LoadInstancedStaticMesh).
QTK::u32 GetStaticMeshCopyCount();

// The mesh of that name through the cache, loaded with `copies` copies when the
// cache does not hold it yet (a cached mesh keeps the count it was loaded
// with); null when it does not load. Not reentrant.
QTK::RCPtr<IMesh> LoadInstancedStaticMesh(const char* name, QTK::u32 copies);
// LoadGeometry of the factory's cache.
bool LoadStaticMeshGeometry(const char* name, MeshGeometry& geometry);

}  // namespace VNX
