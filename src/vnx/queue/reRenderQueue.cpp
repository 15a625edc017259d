/*
 * Collects render operations into lists and draws them in an order that saves state changes. Add
 * files each operation under the current pass with little more than its shader; the first draw
 * call afterwards has FillEntries read the geometry, keys and depths. Sort then writes an order
 * into the shared m_scratch array, and DrawList walks the list through it. As m_scratch describes
 * only the list sorted last, each DrawList must directly follow the Sort of the same list. The
 * pass must stay the same from Add to drawing, because it selects the shader, the sort rule and
 * the operation's setup.
 */
#include "vnx/queue/reRenderQueue.h"

#include <algorithm>

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShader.h"

namespace VNX {

namespace {

constexpr u32 kPrimitiveTriangleStrip = 5;
constexpr i32 kPassZ = 3;

void SetState(u32 state, u32 value) { RenderDevice::GetDevice()->SetRenderState(state, value); }

// Unstable order of passes 0 and 2: sort key, then depth, both ascending; the
// stable orders break the last tie by position, so that a plain sort (which
// allocates nothing) gives the stable result.
struct KeyThenDepth {
  const QueueEntry* e;
  bool operator()(u16 a, u16 b) const {
    if (e[a].sortKey != e[b].sortKey) return e[a].sortKey < e[b].sortKey;
    return e[a].depth < e[b].depth;
  }
};
struct KeyThenDepthStable {
  const QueueEntry* e;
  bool operator()(u16 a, u16 b) const {
    if (e[a].sortKey != e[b].sortKey) return e[a].sortKey < e[b].sortKey;
    if (e[a].depth != e[b].depth) return e[a].depth < e[b].depth;
    return a < b;
  }
};
// Farther operations come first so that nearer ones blend over them. Two at equal depth, submitted
// as 2 and 7, keep that order, which avoids flicker between frames that submit alike.
struct BackToFrontStable {
  const QueueEntry* e;
  bool operator()(u16 a, u16 b) const {
    if (e[a].depth != e[b].depth) return e[a].depth > e[b].depth;
    return a < b;
  }
};
// Serves only to select the z-pass operations worth keeping; DrawZPass sorts the survivors again
// before drawing.
struct LargestFirst {
  const QueueEntry* e;
  bool operator()(u16 a, u16 b) const { return e[a].sizeRatio > e[b].sizeRatio; }
};

u32 ZPassOps() {
  const i32 n = Var::ZPassRenderOps.Get();
  // A negative setting must become 0 here, since a plain conversion of -1 would give 4294967295
  // and lift the limit altogether.
  return n > 0 ? u32(n) : 0;
}

}  // namespace

RenderQueue* RenderQueue::Create(void* owner) { return new RenderQueue(owner); }

i32 RenderQueue::SetPass(i32 pass) {
  m_pass = pass;
  return m_pass;
}

// The pass and the hook stay set. The buckets are emptied one by one rather than removed, which is
// what preserves their memory.
void RenderQueue::Clear() {
  for (List& bucket : m_buckets) bucket.clear();
  m_blended.clear();
  m_zpass.clear();
  m_opCount = 0;
  m_overflowLogged = false;
}

// Keeps the raw operation pointer and calls it again when drawing, so the operation has to outlive
// the draw calls or the next Clear.
void RenderQueue::Add(IRenderOp* op) {
  if (!op || op->m_nActive == 0 || m_pass == -1) return;
  Shader* shader = op->GetShader(u32(m_pass));
  if (!shader) return;
  const bool blended = op->IsBlended();
  // Small or distant operations are not worth a depth pre-pass. With a threshold of 0.1, size 2 at
  // depth 40 gives 0.05 and is refused, while at depth 10 it gives 0.2 and is taken. A positive
  // size at depth 0 divides to infinity and is taken.
  if (m_pass == kPassZ && (Var::ZPassThreshold.Get() > op->m_fSize / op->m_fDepth || blended)) return;
  const u32 sortIndex = shader->GetSortIndex();
  // The sort index is used directly as a position, so index 7 with four buckets grows the array to
  // eight. The unused ones between stay empty and DrawOpaque skips them.
  if (m_buckets.size() <= sortIndex) m_buckets.resize(size_t(sortIndex) + 1);
  List& list = blended ? m_blended : m_pass == kPassZ ? m_zpass : m_buckets[sortIndex];
  if (list.size() >= kMaxListOps) {
    // Past this the 16-bit sort indices would wrap and draw some operations
    // twice and others never.
    if (!m_overflowLogged) {
      QTK_LOG_ERROR(g_dcVNX, "RenderQueue: more than %u operations in one list, further operations refused",
                    kMaxListOps);
      m_overflowLogged = true;
    }
    return;
  }
  QueueEntry& e = list.emplace_back();
  e = QueueEntry();
  e.op = op;
  e.shader = shader;
  ++m_opCount;
  // Makes the next draw call read all entries again, including those filled earlier.
  m_dirty = true;
}

void RenderQueue::FillEntry(QueueEntry& e) {
  IRenderOp* op = e.op;
  op->GetSortKey(&e.sortKey);
  // Cleared before the call so that an operation which supplies no buffer leaves null, not a
  // pointer from an earlier fill.
  e.indices = nullptr;
  op->GetIndexData(&e.vertexCount, &e.indices, &e.startIndex, &e.indexCount, &e.primitiveType);
  e.d3dIndices = e.indices ? e.indices->m_buffer : nullptr;
  // m_start is a byte offset and indices take two bytes each, so an offset of 600 moves the start
  // by 300 indices.
  if (e.indices) e.startIndex += e.indices->m_start / 2;
  e.vertices = nullptr;
  op->GetVertexData(&e.vertices, &e.vertexStart);
  e.d3dVertices = e.vertices ? e.vertices->m_buffer : nullptr;
  // Adds a byte offset to a vertex number, which is no usable address by itself. DrawList takes
  // m_start off again before it scales by the stride.
  if (e.vertices) e.vertexStart += e.vertices->m_start;
  e.declaration = op->GetVertexDeclaration();
  e.depth = op->m_fDepth;
  e.sizeRatio = op->m_fSize / op->m_fDepth;
}

void RenderQueue::FillEntries() {
  // Several draw calls in a row share one fill. A depth or key that an operation changes after it
  // is not seen until another Add.
  if (!m_dirty) return;
  for (QueueEntry& e : m_blended) FillEntry(e);
  for (QueueEntry& e : m_zpass) FillEntry(e);
  for (List& bucket : m_buckets)
    for (QueueEntry& e : bucket) FillEntry(e);
  m_dirty = false;
}

void RenderQueue::Sort(const List& list, bool stable) {
  const size_t n = list.size();
  // The array only grows, so it may be longer than the list; the end pointer limits the sort to
  // the first n indices.
  if (m_scratch.size() < n) m_scratch.resize(n);
  for (size_t i = 0; i < n; ++i) m_scratch[i] = u16(i);
  u16* first = m_scratch.data();
  u16* last = first + n;
  const QueueEntry* e = list.data();
  if (m_pass == 0 || m_pass == 2) {
    // In these passes the flag changes the order itself and not just the ties: DrawOpaque passes
    // false and gets state grouping, DrawSorted passes true and gets back to front.
    if (stable)
      std::sort(first, last, BackToFrontStable{e});
    else
      std::sort(first, last, KeyThenDepth{e});
  } else if (m_pass == kPassZ) {
    if (stable) {
      std::sort(first, last, KeyThenDepthStable{e});
    } else {
      const size_t count = std::min<size_t>(n, ZPassOps());
      // Only the first count positions are in order afterwards; the rest hold the remaining
      // indices in no particular order.
      std::partial_sort(first, first + count, last, LargestFirst{e});
    }
  }
  // Any other pass draws in submission order.
}

void RenderQueue::Draw(const QueueEntry& e, u32 batch) {
  // A strip of 6 indices makes 4 triangles and a list of 6 makes 2, so a batch of 10 such lists
  // draws 20. The geometry of a batch is read as consecutive copies, so the buffers of an
  // instanced list need to hold that many.
  const u32 primitives = (e.primitiveType == kPrimitiveTriangleStrip ? e.indexCount - 2 : e.indexCount / 3) * batch;
  if (RenderDevice* device = g_Device.deviceObject)
    device->DrawIndexedPrimitive(e.primitiveType, e.startIndex, e.vertexCount * batch, primitives);
}

void RenderQueue::DrawList(const List& list) {
  Gfx::Device* device = RenderDevice::GetDevice();
  if (!device) return;
  // The device state this list has set, so that equal bindings are skipped.
  Gfx::VertexBuffer* boundVertices = nullptr;
  u32 boundVertexStart = 0;
  // The separate flags are needed because null is a possible binding: the first entry must set it
  // rather than find it equal to the initial value.
  bool verticesBound = false;
  Gfx::IndexBuffer* boundIndices = nullptr;
  bool indicesBound = false;
  Gfx::VertexDeclaration* boundDeclaration = nullptr;
  bool declarationBound = false;
  Shader* current = nullptr;
  auto bind = [&](const QueueEntry& e) {
    if (!verticesBound || e.d3dVertices != boundVertices || e.vertexStart != boundVertexStart) {
      verticesBound = true;
      boundVertices = e.d3dVertices;
      boundVertexStart = e.vertexStart;
      const u32 base = e.vertices ? e.vertices->m_start : 0;
      const u32 stride = e.vertices ? e.vertices->m_stride : 0;
      // Undoes the sum made in FillEntry. With m_start 1024, start vertex 10 and stride 32,
      // vertexStart is 1034 and the byte offset becomes (1034 - 1024) * 32 + 1024 = 1344.
      const Gfx::Result r = device->SetStreamSource(0, e.d3dVertices, (e.vertexStart - base) * stride + base, stride);
      if (Gfx::Failed(r)) LogDXError(r, "VertexBuffer activation failed");
    }
    if (!indicesBound || e.d3dIndices != boundIndices) {
      indicesBound = true;
      boundIndices = e.d3dIndices;
      const Gfx::Result r = device->SetIndices(e.d3dIndices);
      if (Gfx::Failed(r)) LogDXError(r, "IndexBuffer activation failed");
    }
    if (!declarationBound || e.declaration != boundDeclaration) {
      declarationBound = true;
      boundDeclaration = e.declaration;
      device->SetVertexDeclaration(e.declaration);
    }
  };
  const u32 pass = u32(m_pass);
  const size_t count = list.size();
  size_t i = 0;
  while (i < count) {
    const QueueEntry& e = list[m_scratch[i]];
    Shader* s = e.shader;
    if (s != current) {
      // The previous shader is closed before the next one begins, and global parameters are set
      // once for each run of entries with the same shader.
      if (current) current->EndShader();
      s->BeginShader();
      s->SetGlobalParams();
      current = s;
    }
    IRenderOp* op = e.op;
    if (Material* material = op->GetMaterial())
      device->SetRenderState(Gfx::kRsAlphaTestEnable, (material->flags & kMtlAlphaTest) ? 1u : 0u);
    u32 maxInstances = op->GetMaxInstances();
    if (s->GetInstancesSupported() == 1 || maxInstances == 1) {
      for (u32 p = 0; p < s->GetPassCount(); ++p) {
        s->BeginPass(p);
        bind(e);
        op->Setup(s, pass);
        // Runs after Setup and before CommitChanges, so parameters the callback sets still reach
        // this draw.
        if (IRenderObjCallback* callback = op->GetRenderCallback()) callback->OnRenderCallback(s);
        s->CommitChanges();
        if (m_hook) m_hook->BeforeDraw();
        Draw(e, 1);
        s->EndPass();
      }
      ++i;
      continue;
    }
    // A cap of 0 or less means no extra limit. If an operation allows 20 instances and the cap is
    // 8, then 19 equal entries are drawn as 8, 8 and 3.
    const i32 cap = GetInstanceCap();
    if (cap > 0 && u32(cap) < maxInstances) maxInstances = u32(cap);
    // The first entry is in the batch without a test, so the loop moves on even if the limit is 0.
    size_t j = i + 1;
    while (j < count && j - i < maxInstances) {
      const QueueEntry& f = list[m_scratch[j]];
      // Only direct neighbours are joined, so how well this batches depends on the sort having put
      // equal geometry together. The first entry speaks for the whole batch in binding,
      // BeginInstances and the callback.
      if (f.shader != s || f.d3dVertices != e.d3dVertices || f.vertexStart != e.vertexStart ||
          f.vertexCount != e.vertexCount || f.indexCount != e.indexCount || f.startIndex != e.startIndex ||
          f.d3dIndices != e.d3dIndices || f.op->GetFlags() != op->GetFlags())
        break;
      ++j;
    }
    const u32 batch = u32(j - i);
    for (u32 p = 0; p < s->GetPassCount(); ++p) {
      s->BeginPass(p);
      bind(e);
      op->BeginInstances(s, pass);
      // Instances are added anew in each shader pass, as CommitInstances is called once per pass.
      for (size_t k = i; k < j; ++k) list[m_scratch[k]].op->AddInstance(s, pass);
      s->CommitInstances();
      if (IRenderObjCallback* callback = op->GetRenderCallback()) callback->OnRenderCallback(s);
      s->CommitChanges();
      Draw(e, batch);
      s->EndPass();
    }
    i = j;
  }
  if (current) current->EndShader();
  // Resets any bias set while the list was drawn, so that it does not carry over to later draws.
  device->SetRenderState(Gfx::kRsDepthBias, 0);
  device->SetRenderState(Gfx::kRsSlopeScaleDepthBias, 0);
}

void RenderQueue::DrawOpaque(bool objectBlending) {
  if (m_opCount == 0) return;
  FillEntries();
  for (const List& bucket : m_buckets) {
    if (bucket.empty()) continue;
    Sort(bucket, false);
    SetState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
    if (!objectBlending) {
      SetState(Gfx::kRsStencilEnable, 0);
      SetState(Gfx::kRsStencilFunc, Gfx::kCmpAlways);
      SetState(Gfx::kRsStencilPass, Gfx::kStencilKeep);
      SetState(Gfx::kRsZWriteEnable, 1);
      SetState(Gfx::kRsAlphaBlendEnable, 0);
      // With the greater-or-equal test, alpha 128 passes and 127 is dropped, for materials on
      // which DrawList turns the alpha test on.
      SetState(Gfx::kRsAlphaRef, 128);
    } else {
      SetState(Gfx::kRsStencilEnable, 1);
      SetState(Gfx::kRsStencilFunc, Gfx::kCmpAlways);
      // Together with the reference value 0 this clears the stencil wherever a pixel of these
      // objects is drawn.
      SetState(Gfx::kRsStencilPass, Gfx::kStencilReplace);
      SetState(Gfx::kRsStencilRef, 0);
      SetState(Gfx::kRsZWriteEnable, 0);
      SetState(Gfx::kRsAlphaBlendEnable, 1);
      // One bucket holds one shader sort index, so its first entry decides for all. Shaders with
      // instancing blend by the alpha of each pixel, the others by the device's constant blend
      // factor.
      if (bucket.front().shader->GetInstancesSupported() > 1) {
        SetState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
        SetState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
        SetState(Gfx::kRsAlphaRef, 8);
      } else {
        SetState(Gfx::kRsSrcBlend, Gfx::kBlendBlendFactor);
        SetState(Gfx::kRsDestBlend, Gfx::kBlendInvBlendFactor);
        SetState(Gfx::kRsAlphaRef, 128);
      }
    }
    DrawList(bucket);
  }
  SetState(Gfx::kRsStencilEnable, 0);
  SetState(Gfx::kRsStencilFunc, Gfx::kCmpAlways);
  SetState(Gfx::kRsStencilPass, Gfx::kStencilKeep);
  SetState(Gfx::kRsZWriteEnable, 1);
  SetState(Gfx::kRsAlphaBlendEnable, 0);
  SetState(Gfx::kRsAlphaTestEnable, 0);
}

void RenderQueue::DrawZPass() {
  const u32 n = ZPassOps();
  if (m_zpass.empty() || n == 0) return;
  FillEntries();
  if (m_zpass.size() > n) {
    // Picks the n largest, say 200 out of 500, and the list itself is cut to them. The dropped
    // operations are gone until they are added again, though the operation count still includes
    // them.
    Sort(m_zpass, false);
    // Copied through a second list so that both keep their capacity.
    m_zpassCut.clear();
    for (u32 k = 0; k < n; ++k) m_zpassCut.push_back(m_zpass[m_scratch[k]]);
    m_zpass.assign(m_zpassCut.begin(), m_zpassCut.end());
  }
  // Needed even after the sort above, whose indices refer to the list before the cut.
  Sort(m_zpass, true);
  DrawList(m_zpass);
}

void RenderQueue::DrawSorted() {
  if (m_blended.empty()) return;
  FillEntries();
  Sort(m_blended, true);
  SetState(Gfx::kRsAlphaBlendEnable, 1);
  DrawList(m_blended);
}

}  // namespace VNX
