// What the frame runs per visible game object besides its update (the trails
// attached to it and the texture requests of its materials), and the small
// pieces of the billboards: the index that maps classes to atlas slots, the
// shader switch of an object's operations and the renderer's vertex copy.
#pragma once
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/class/luaClassManager.h"

namespace QTK {
class IIni;
}
namespace ZMB {
class GameObject;
}

namespace VNX {

class IRenderObj;
class Material;
class Shader;

// Walks the objects attached to the object in order and updates the trail
// render object inside the game render object of each trail object (visual
// class 2) that has one; answers how many it found.
QTK::i32 UpdateAttachedTrails(ZMB::GameObject* object, QTK::i32 time);

// Asks the texture streaming for the textures of the material of every
// operation of the object, in operation order, with the priority; operations
// without a material are skipped.
void RequestObjectTextures(IRenderObj* object, float priority);
// How a material's textures are asked for (Material::RequestTextures unless
// replaced); null puts the default back. Returns the previous one.
using TextureRequestFn = void (*)(Material* material, float priority);
TextureRequestFn SetTextureRequestFn(TextureRequestFn fn);

// Gives every operation of the object the shader in pass slot 0; an operation
// that already holds it is left alone, the others resolve slot 0's parameter
// handles again.
void SetRenderOpsShader(IRenderObj* object, Shader* shader);

// The billboard renderer's staging copy of its vertices (null while none is
// made; the renderer allocates it with new[]).
extern QTK::u8* g_BillboardVertexCopy;
// Frees the staging copy; none is left afterwards.
void FreeBillboardVertexCopy();

// The billboard index: "textures/billboards.ini", section "BillboardMap",
// class name = atlas slot. Visiting a class that uses billboards and has an
// entity stores its slot (0 when the class is not listed) in the entity;
// classes without a class-info record are skipped.
class CIndexIniter : public ZMB::IClassEnum {
 public:
  static constexpr const char* kIndexFile = "textures/billboards.ini";
  static constexpr const char* kSection = "BillboardMap";

  // Loads the index; a missing or unreadable file leaves no ini.
  CIndexIniter();
  ~CIndexIniter() override;
  void Visit(const QTK::StringId& className) override;
  QTK::IIni* GetIni() const;

 private:
  QTK::RCPtr<QTK::IIni> m_ini;
};

}  // namespace VNX
