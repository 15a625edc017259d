// The model module: the pools model meshes allocate from, the model mesh and
// animation caches, model animations and the model runtime's statistics
// provider, with the vertex formats' declarations. Models and their
// animation files are binary glTF (".glb"; ".gltf" too).
#pragma once
#include <string>

#include "platform/model/Model.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/device/reBuffers.h"
#include "vnx/mesh/meMeshCache.h"
#include "vnx/mesh/meMeshData.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

// A model mesh cache: its loads pass the load mode (the model load's flags)
// and the copy count.
class GrannyMeshCache : public MeshCache {
 public:
  bool Load(const char* path, Handle& out, int option) override;
  // Loads the model into a temporary mesh (load mode 1, one copy); a model of
  // one "NUV", "NUVS" or "TSUVS" mesh fills `geometry` from its CPU copies,
  // anything else leaves it untouched. False when it did not fill it.
  bool LoadGeometry(const char* path, MeshGeometry& geometry);

  QTK::i32 loadMode = -1;
  QTK::i32 instanceCount = 1;
};

class GrannyAnim : public IRenderAnim {
 public:
  QTK::i32 GetKind() override { return kMeshModel; }
  bool IsCompatible(IMesh* mesh) override { return mesh && mesh->GetKind() == kMeshModel; }
  // The file's first animation (a message in "GrAnim" when there are more);
  // false for a file without animations or a damaged one.
  bool Load(const QTK::u8* data, size_t size, const char* name);

  std::string animationName;
  double durationSeconds = 0;
  // The first animation's tracks, on the model its file names.
  Platform::Model::Animation animation;
};

class GrannyAnimCache : public RenderAnimCache {
 public:
  bool Load(const char* path, Handle& out, int option) override;
};

// Two lines of the model runtime's cost per frame, the counters then reset.
class GrannyStatsSender : public QTK::StatsSender {
 public:
  static constexpr QTK::i32 kOrderKey = 950;
  GrannyStatsSender() : QTK::StatsSender(kOrderKey) {}
  void Update() override {}
  std::string GetStats(float elapsedSeconds, int frames) override;
};

namespace Granny {
// Stores the pools, makes the caches and the provider, then the vertex
// formats' declarations.
void Init(VertexBufferList* vertexPool, IndexBufferList* indexPool);
// The declarations first, then the provider, the mesh cache and the animation
// cache; the pools are forgotten. A second call does nothing.
void Done();
// The model through the mesh cache (load mode 2, `instanceCount` copies).
QTK::RCPtr<IMesh> LoadMesh(const char* name, QTK::i32 instanceCount);
QTK::RCPtr<IRenderAnim> LoadAnim(const char* name);
GrannyMeshCache* GetMeshCache();
GrannyAnimCache* GetAnimCache();
GrannyStatsSender* GetStatsSender();
}  // namespace Granny

// The module's shutdown, as Granny::Done.
void GrannyShutdown();

}  // namespace VNX
