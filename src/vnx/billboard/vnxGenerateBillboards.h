// The billboard atlas generator: on request it renders every class that asks
// for billboards ("use_billboards" 1), from 8 horizontal directions 45 degrees
// apart, into a 2048 x 1024 colour atlas and a normal-map atlas of 64 x 64
// cells, saves both as pictures and writes the index that maps each class to
// its slot ("AppData/textures/billboards.ini", section "BillboardMap"). Slot k
// lies in row k / 4; view i of it at column (k % 4) x 8 + i. 64 classes fit.
//
// Threads: runs on the main thread in the application's render step, under
// the global Lua lock, because it creates and destroys game objects.
#pragma once
#include <string>

#include "platform/gfx/GfxTypes.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/class/luaClassManager.h"

namespace QTK {
class IIni;
}

namespace VNX {

class IRenderObj;
class IRenderQueue;
class Material;
class RenderParams;
class Shader;

class CBillboardGenerator : public ZMB::IClassEnum {
 public:
  static constexpr int kAtlasWidth = 2048, kAtlasHeight = 1024;
  static constexpr int kCellWidth = 64, kCellHeight = 64;
  static constexpr int kViews = 8;
  static constexpr int kSlotsPerRow = kAtlasWidth / (kCellWidth * kViews);
  static constexpr int kMaxSlots = kSlotsPerRow * (kAtlasHeight / kCellHeight);
  static constexpr QTK::u32 kClearColor = 0x007F7F7F;
  static constexpr const char* kShaderName = "VNX/genbb.fx";
  static constexpr const char* kSection = "BillboardMap";

  // Makes the atlas target current and clears it; an empty index name makes
  // no index (the normal-map pass).
  CBillboardGenerator(const char* imageFile, const char* indexFile, bool normalMapPass);
  // Saves the atlas and the index and gives the device back its target.
  ~CBillboardGenerator() override;
  CBillboardGenerator(const CBillboardGenerator&) = delete;
  CBillboardGenerator& operator=(const CBillboardGenerator&) = delete;

  void Visit(const QTK::StringId& className) override { OnClass(className); }
  void OnClass(const QTK::StringId& className);
  // Takes the next slot and draws the 8 views of a render object (its mesh
  // set) with the material into it; the slot, -1 when the atlas is full.
  int AddSlot(IRenderObj* render, Material* material, const QTK::Point& centre, QTK::i32 radius);

  // The pixel rectangle of view i of slot k: x, y (64 x 64 from there).
  static void CellOrigin(int slot, int view, int& x, int& y);
  // The view matrix of view i for a bounding sphere (centre in renderer
  // units, s = 100 / radius in world units).
  static QTK::Matrix4F ViewMatrix(int view, float s, float cx, float cy, float cz);
  // The orthographic projection: screen x = -x, screen y = z, depth 0.5 y + 0.5.
  static QTK::Matrix4F Projection();

  int GetNextSlot() const { return m_nextSlot; }
  int GetRenderTarget() const { return m_target; }
  QTK::IIni* GetIndex() const { return m_index.Get(); }

 private:
  IRenderQueue* m_queue = nullptr;
  RenderParams* m_params = nullptr;
  RenderParams* m_savedBlock = nullptr;  // the shaders' block before
  RenderParams* m_savedParams = nullptr;  // a copy of the block's values before
  int m_target = -1;
  QTK::RCPtr<Shader> m_shader;
  Platform::Gfx::Viewport m_savedViewport;
  Platform::Gfx::Viewport m_cellViewport;
  int m_nextSlot = 0;
  std::string m_imageFile, m_indexFile;
  bool m_normalMapPass = false;
  QTK::RCPtr<QTK::IIni> m_index;
};

// Sets the request the next render step carries out (the scripts'
// "game.GenerateBillboards" sets the same).
void RequestBillboardGeneration();
bool IsBillboardGenerationRequested();
// Called by the application's render step every frame, after the device
// check: when requested, renders the colour atlas with its index, then the
// normal-map atlas, visiting the classes in the same order.
void GenerateBillboards();

}  // namespace VNX
