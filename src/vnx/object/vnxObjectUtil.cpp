/*
 * Walks render objects and their operations to advance attached trails, request textures and swap
 * shaders, and gives entities their billboard numbers from an ini file. Texture requests go
 * through one replaceable function pointer shared by the whole module. The billboard vertex copy
 * is a global array that is released here.
 */
#include "vnx/object/vnxObjectUtil.h"

#include "qtk/fs/fsBase.h"
#include "qtk/sys/ini/crIni.h"
#include "vnx/material/reMaterial.h"
#include "vnx/object/vnxGameRenderObj.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/render/reRenderTags.h"
#include "vnx/trail/vnxTrail.h"
#include "zmb/obj/obObject.h"

namespace VNX {

namespace {

void DefaultRequest(Material* material, float priority) { material->RequestTextures(priority); }

TextureRequestFn g_request = &DefaultRequest;

}  // namespace

QTK::u8* g_BillboardVertexCopy = nullptr;

// Returns how many trails were advanced. The type tag is checked before the static cast, so
// children with another inner object are skipped.
QTK::i32 UpdateAttachedTrails(ZMB::GameObject* object, QTK::i32 time) {
  if (!object) return 0;
  QTK::i32 found = 0;
  for (ZMB::GameObject* child : object->Data().m_attaches) {
    if (!child || child->GetVisualClass() != 2) continue;
    auto* render = dynamic_cast<GameRenderObj*>(child->GetRenderObj());
    IRenderObj* inner = render ? render->GetInner() : nullptr;
    if (!inner || inner->GetTypeId() != kTagTrailRenderObj) continue;
    TrailRenderObj::Advance(child, static_cast<TrailRenderObj*>(inner), time);
    ++found;
  }
  return found;
}

// Null restores the default; the returned function lets a caller put the earlier one back.
TextureRequestFn SetTextureRequestFn(TextureRequestFn fn) {
  const TextureRequestFn previous = g_request;
  g_request = fn ? fn : &DefaultRequest;
  return previous;
}

void RequestObjectTextures(IRenderObj* object, float priority) {
  if (!object) return;
  for (u32 i = 0, n = object->GetOpCount(); i < n; ++i) {
    IRenderOp* op = object->GetOp(i);
    if (op && op->GetMaterial()) g_request(op->GetMaterial(), priority);
  }
}

void SetRenderOpsShader(IRenderObj* object, Shader* shader) {
  if (!object) return;
  for (u32 i = 0, n = object->GetOpCount(); i < n; ++i) {
    IRenderOp* op = object->GetOp(i);
    // SetPassShader stores the shader and resolves that slot's handles only
    // when it differs from the one held.
    if (op && op->GetShader(0) != shader) op->SetPassShader(0, shader);
  }
}

void FreeBillboardVertexCopy() {
  delete[] g_BillboardVertexCopy;
  // Clearing the pointer makes a second call harmless.
  g_BillboardVertexCopy = nullptr;
}

CIndexIniter::CIndexIniter() {
  try {
    m_ini = QTK::LoadIni(kIndexFile);
  } catch (const QTK::FS::Exception&) {
    // A failed load is not an error: Visit then stores billboard 0.
    m_ini = QTK::RCPtr<QTK::IIni>();
  }
}

CIndexIniter::~CIndexIniter() = default;

QTK::IIni* CIndexIniter::GetIni() const { return m_ini.Get(); }

// Classes that are unknown, use no billboards or have no entity are left untouched.
void CIndexIniter::Visit(const QTK::StringId& className) {
  ZMB::ClassInfo* info = ZMB::GetClassInfo(className);
  if (!info) return;
  if (!info->use_billboards || !info->entity) return;
  info->entity->SetBillboard(m_ini ? m_ini->GetInt(kSection, className.c_str()) : 0);
}

}  // namespace VNX
