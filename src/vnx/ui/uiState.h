// The interface renderer's process-wide state, shared by its source files and
// read by the tests. Everything but the colour and the invalidate flag is
// guarded by the UIL lock.
#pragma once
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crUtil.h"
#include "vnx/ui/uiRenderer.h"

namespace VNX {
class Shader;
}

namespace VNX::UIL::Detail {

struct State {
  std::atomic<u32> colour{0xFFFFFFFF};
  std::string font = "Arial, 16";
  QTK::Box clip;
  std::vector<Command> commands;
  std::vector<Batch> batches;
  // Slot k holds the renderers of layer k - 1.
  std::vector<std::vector<IUILRenderer*>> layers;
  std::atomic<bool> invalidate{false};
  bool rebuild = true;
  bool videoShown = false;

  Gfx::Texture* uiTexture = nullptr;      // DEFAULT pool, the atlas drawn from
  Gfx::Texture* fullStaging = nullptr;    // SYSTEMMEM copy of the atlas
  Gfx::Texture* imageStaging = nullptr;   // SYSTEMMEM decode target of one image
  Gfx::VertexDeclaration* declaration = nullptr;
  Gfx::VertexBuffer* vertexBuffer = nullptr;
  u32 vertexCapacity = 0;
  QTK::RCPtr<Shader> shader;
  RectPacker* imagePacker = nullptr;
  RectPacker* textPacker = nullptr;

  std::vector<ImageEntry> images;
  std::unordered_map<std::string, i32> imageMap;
  std::vector<TextEntry> texts;
  std::unordered_map<std::string, i32> textMap;
  // By the name as given; never invalidated.
  std::unordered_map<std::string, QTK::Box> centres;

  i32 placedImages = 0;
  i32 placedTexts = 0;
  // The atlas's size and its image staging texture's, fixed by Init.
  i32 textureWidth = 0, textureHeight = 0, textCacheWidth = 0;
  i32 halfW = 0, halfH = 0;
  const bool* developer = nullptr;
};

State& GetState();
// The UIL lock (re-entrant).
QTK::CriticalSection& GetLock();

// Releases a device object and clears the pointer.
template <class T>
void ReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Appends one command with the current clip rect and sets the rebuild flag;
// the caller holds the lock.
void Append(Command command);

}  // namespace VNX::UIL::Detail
