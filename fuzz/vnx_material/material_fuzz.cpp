// Reads arbitrary bytes as a material file, then makes a material and its
// shader keys from what was read. A failure must give false and nothing more;
// a read description must satisfy the reader's own limits (coordinate sets 0 or
// 1, blend mode and compression inside their lists).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"
#include "vnx/material/reMaterial.h"

namespace {

void Check(const VNX::MaterialPersist& d, int depth) {
  if (depth > 1) std::abort();  // sub-descriptions never nest
  for (int slot = 0; slot < VNX::kMaterialSlots; ++slot)
    if (d.mc[slot] != 0 && d.mc[slot] != 1) std::abort();
  if (d.blendMode < 0 || d.blendMode > 4 || d.Compression < 0 || d.Compression > 2) std::abort();
  for (const auto& sub : d.subMaterials) Check(*sub, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static bool mounted = false;
  if (!mounted) {
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()));
    QTK::FS::CreatePath("m");
    mounted = true;
  }
  {
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open("m/f.mtl.xml", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(static_cast<QTK::u32>(size));
    if (size) block->Write(0, data, static_cast<QTK::u32>(size));
  }
  VNX::MaterialPersist root;
  if (!VNX::MaterialPersist::ReadFile("m/f.mtl.xml", root)) return 0;
  Check(root, 0);
  QTK::RCPtr<VNX::Material> material(new VNX::Material());
  material->InitFromDescription(root, "m/f.mtl.xml");
  if (material->GetSubMaterialCount() != static_cast<QTK::i32>(root.subMaterials.size())) std::abort();
  material->BuildShaderKey(material->GetShaderName());
  if (material->shaderKeys.size() != VNX::Material::kVariantCount) std::abort();
  return 0;
}
