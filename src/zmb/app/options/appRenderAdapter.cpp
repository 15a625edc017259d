/*
 * Answers the options' adapter queries by forwarding them to the VNX functions through one object
 * without state, which lives until the process ends.
 */
#include "zmb/app/options/appRenderAdapter.h"

#include "vnx/device/adapter/reAdapter.h"

namespace ZMB {
namespace {

class RendererAdapter final : public IRenderAdapter {
 public:
  QTK::u32 GetHardwareHash() override { return VNX::GetHardwareHash(); }
  bool GetAdapterInfo(AdapterInfo& info) override {
    // On failure info stays untouched; PushDeviceInfo then uses a default AdapterInfo.
    if (!VNX::GetAdapterInfo()) return false;
    info.description = VNX::GetAdapterDescription();
    info.vertexShader = VNX::GetAdapterVertexShaderVersion();
    info.pixelShader = VNX::GetAdapterPixelShaderVersion();
    return true;
  }
  QTK::i32 GetVideoMemory() override {
    // Zero and negative results both fall back to the default adapter.
    const QTK::i32 measured = VNX::GetDxDiagVideoMemory();
    return measured > 0 ? measured : GetDefaultRenderAdapter().GetVideoMemory();
  }
};

RendererAdapter g_rendererAdapter;

}  // namespace

IRenderAdapter& GetRendererAdapter() { return g_rendererAdapter; }

}  // namespace ZMB
