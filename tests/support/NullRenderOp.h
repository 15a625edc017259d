// Test helper: a render operation with no geometry, no declaration and sort
// key 0, blended only when the test says so; materials and shaders are the
// base class's.
#pragma once
#include "vnx/render/reRenderObj.h"

class NullRenderOp : public VNX::IRenderOp {
 public:
  void GetIndexData(QTK::u32*, VNX::IndexBuffer**, QTK::u32*, QTK::u32*, QTK::u32*) override {}
  void GetVertexData(VNX::VertexBuffer**, QTK::u32*) override {}
  Platform::Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  void GetSortKey(QTK::u64* key) override { *key = 0; }
  void AddOwnerRef() override {}
  void ReleaseOwnerRef() override {}
  bool IsBlended() override { return blended; }
  bool blended = false;
};
