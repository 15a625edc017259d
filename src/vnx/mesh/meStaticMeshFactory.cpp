/*
 * Keeps the module-wide state behind static mesh loading and passes it to StaticMesh::Load through
 * the getters. Both cache loads go through LoadFile, where a null geometry pointer selects GPU
 * buffers. InitStaticMeshFactory has to run before a load, and DoneStaticMeshFactory returns the
 * state to its defaults. The state has no lock, so loads must not overlap: the copy count in
 * particular is a temporary value meant for one load.
 */
#include "vnx/mesh/meStaticMeshFactory.h"

#include <memory>

#include "vnx/device/crLog.h"
#include "vnx/mesh/meMeshFile.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/render/reStaticVertex.h"

namespace VNX {

namespace Gfx = Platform::Gfx;

namespace {

// The pools and the device are borrowed pointers, while the declarations and the cache are
// released by DoneStaticMeshFactory. The defaults are also the state before initialisation, when
// the pool getters return null and a GPU load fails.
struct Factory {
  bool ready = false;
  Gfx::Device* device = nullptr;
  VertexBufferList* vertexPool = nullptr;
  IndexBufferList* indexPool = nullptr;
  Gfx::VertexDeclaration* declarationA = nullptr;
  Gfx::VertexDeclaration* declarationB = nullptr;
  std::unique_ptr<StaticMeshCache> cache;
  QTK::u32 copies = 1;
};
Factory g_factory;

Gfx::VertexDeclaration* CreateDeclaration(Gfx::Device* device, const Gfx::VertexElement* elements) {
  Gfx::VertexDeclaration* declaration = nullptr;
  if (!device || Gfx::Failed(device->CreateVertexDeclaration(elements, &declaration))) {
    DXFatalError("StaticMesh vertex declaration failed");
    return nullptr;
  }
  return declaration;
}

bool LoadFile(const char* path, MeshCache::Handle& out, MeshGeometry* geometry) {
  return LoadMeshObject<StaticMesh>(path, out, [&](StaticMesh& mesh, QTK::IReadStream& stream, QTK::u64 bytes) {
    return mesh.Load(stream, bytes, path, geometry);
  });
}

}  // namespace

bool StaticMeshCache::Load(const char* path, Handle& out, int) { return LoadFile(path, out, nullptr); }

bool StaticMeshCache::LoadGeometry(const char* name, MeshGeometry& geometry) {
  std::string path;
  if (!MakePath(path, name)) return false;
  // Holds the only handle this function makes to the mesh and drops it on return; the results stay
  // in the caller's geometry.
  Handle temporary;
  return LoadFile(path.c_str(), temporary, &geometry);
}

void InitStaticMeshFactory(Gfx::Device* device, VertexBufferList* vertexPool, IndexBufferList* indexPool) {
  if (g_factory.ready) QTK::Debug::Fatal("StaticMesh factory initialised twice!");
  // Set before the remaining steps, so if one of them throws, another Init is fatal until Done has
  // cleared the flag.
  g_factory.ready = true;
  g_factory.device = device;
  g_factory.vertexPool = vertexPool;
  g_factory.indexPool = indexPool;
  g_factory.copies = 1;
  g_factory.cache = std::make_unique<StaticMeshCache>();
  g_factory.declarationA = CreateDeclaration(device, kStaticElementsA);
  g_factory.declarationB = CreateDeclaration(device, kStaticElementsB);
}

void DoneStaticMeshFactory() {
  for (Gfx::VertexDeclaration** d : {&g_factory.declarationA, &g_factory.declarationB}) {
    if (*d) (*d)->Release();
    *d = nullptr;
  }
  g_factory.cache.reset();
  g_factory.device = nullptr;
  g_factory.vertexPool = nullptr;
  g_factory.indexPool = nullptr;
  g_factory.copies = 1;
  g_factory.ready = false;
}

StaticMeshCache* GetStaticMeshCache() { return g_factory.cache.get(); }
VertexBufferList* GetStaticMeshVertexPool() { return g_factory.vertexPool; }
IndexBufferList* GetStaticMeshIndexPool() { return g_factory.indexPool; }
Gfx::VertexDeclaration* GetStaticMeshDeclaration(bool tangentFrame) {
  return tangentFrame ? g_factory.declarationB : g_factory.declarationA;
}
QTK::u32 GetStaticMeshCopyCount() { return g_factory.copies; }

QTK::RCPtr<IMesh> LoadInstancedStaticMesh(const char* name, QTK::u32 copies) {
  QTK::RCPtr<IMesh> mesh;
  if (!g_factory.cache) return mesh;
  // The cache interface carries no copy count, so it travels through the factory. Get may throw on
  // a bad header, and both exits restore 1; otherwise the next ordinary load would be replicated
  // too. A count of 0 is raised to 1 by the loader.
  g_factory.copies = copies;
  try {
    g_factory.cache->Get(name, mesh);
  } catch (...) {
    g_factory.copies = 1;
    throw;
  }
  g_factory.copies = 1;
  return mesh;
}

bool LoadStaticMeshGeometry(const char* name, MeshGeometry& geometry) {
  return g_factory.cache && g_factory.cache->LoadGeometry(name, geometry);
}

}  // namespace VNX
