// The texture-streaming slot display draws through the interface's commands.
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiTextLayout.h"

namespace VNX::UIL {

namespace {

class StreamingDraw : public IStreamingDebugDraw {
 public:
  // The UIL:: qualifier matters: an unqualified call would find this method again and recurse
  // without end.
  void DrawSolidRect(const QTK::Box& box, uint32_t colour) override { UIL::DrawSolidRect(box, colour); }
  void DrawTextureRect(Gfx::Texture* texture, const QTK::Box& box) override { DrawTextureUntinted(texture, box); }
  void DrawText(const char* text, const char* font, uint32_t colour, const QTK::Point& at) override {
    UIL::DrawText(at, text, font, colour);
  }
};

// Static storage keeps the pointer handed to SetStreamingDebugDraw valid until
// ConnectStreamingDebugDraw(false) replaces it with null.
StreamingDraw g_streamingDraw;

}  // namespace

void ConnectStreamingDebugDraw(bool on) { SetStreamingDebugDraw(on ? &g_streamingDraw : nullptr); }

}  // namespace VNX::UIL
