// The device front-end: the state every call sets, resource bookkeeping and
// CPU copies, validation and the user-pointer streaming buffers. The back-end
// turns the state into GL calls or records it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "platform/gfx/GfxInternal.h"

namespace Platform::Gfx {

// Adds one formatted line to the recorder's call list, if the back-end has a recorder that keeps
// calls. The arguments are evaluated only in that case, so they must have no side effects. Lines
// longer than 159 characters are cut by snprintf.
#define GFX_REC(...)                                      \
  do {                                                    \
    Recorder* rec_ = m_backend->GetRecorder();            \
    if (rec_ && rec_->keep) {                             \
      char line_[160];                                    \
      std::snprintf(line_, sizeof(line_), __VA_ARGS__);   \
      rec_->calls.emplace_back(line_);                    \
    }                                                     \
  } while (0)

// Returns from the enclosing method when called off the device's thread, so it fits only methods
// that return Result. It comes first in them, before any state is read or a call is recorded.
#define GFX_CHECK_THREAD() \
  if (!CheckThread()) return kErrInvalidCall

// The count is copied to a local because the object, and m_refs with it, may be gone by the
// return. A result of 0 tells the caller that the object was destroyed.
uint32_t Object::Release() {
  const uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// --- resources ------------------------------------------------------------------

Resource::Resource(Device* device, uint32_t type, uint32_t pool, uint32_t usage)
    : m_device(device), m_type(type), m_pool(pool), m_usage(usage) {}

// Implicit surfaces and the level surfaces of textures do not pass through OnResourceCreated, so
// they have nothing to take back from the device's list and count.
Resource::~Resource() {
  if (m_device && registered) m_device->OnResourceDestroyed(this);
}

Buffer::Buffer(Device* device, uint32_t type, uint32_t size, uint32_t usage, uint32_t format, uint32_t fvf,
               uint32_t pool)
    : Resource(device, type, pool, usage), m_size(size), m_format(format), m_fvf(fvf), m_bytes(size) {}

// Hands out a pointer into the CPU copy, which spans the whole buffer, so this method itself makes
// no back-end call. The range and flags are kept for Unlock, which does the upload. One lock may
// be open at a time, and on failure a non-null data pointer is set to null.
Result Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (!data) return kErrInvalidCall;
  *data = nullptr;
  if (!m_device || !m_device->IsDeviceThread() || m_locked) return kErrInvalidCall;
  // Size 0 means the rest of the buffer: with 100 bytes and offset 40 it becomes 60. An offset
  // equal to the buffer size gives an empty lock, which Unlock does not upload.
  if (size == 0) size = offset < m_size ? m_size - offset : 0;
  // Testing the offset first makes the subtraction valid, and comparing against what is left
  // avoids the overflow that offset + size could have.
  if (offset > m_size || size > m_size - offset) return kErrInvalidCall;
  m_locked = true;
  lockOffset = offset;
  lockSize = size;
  lockFlags = flags;
  *data = m_bytes.data() + offset;
  return kOk;
}

Result Buffer::Unlock() {
  if (!m_device || !m_device->IsDeviceThread() || !m_locked) return kErrInvalidCall;
  m_locked = false;
  // Only the locked range is uploaded, and only if the caller could have written to it.
  // System-memory and scratch buffers have no upload, as their CPU copy is the data. The discard
  // flag is passed on so that the back-end knows the old contents may be dropped.
  if (!(lockFlags & kLockReadOnly) && m_pool != kPoolSystemMem && m_pool != kPoolScratch && lockSize > 0)
    m_device->GetBackend().UploadBuffer(*this, lockOffset, lockSize, (lockFlags & kLockDiscard) != 0);
  return kOk;
}

Result Buffer::GetDesc(BufferDesc* desc) const {
  if (!desc) return kErrInvalidCall;
  desc->format = m_format;
  desc->type = m_type;
  desc->usage = m_usage;
  desc->pool = m_pool;
  desc->size = m_size;
  desc->fvf = m_fvf;
  return kOk;
}

Surface::Surface(Device* device, const SurfaceDesc& desc, BaseTexture* texture, uint32_t face, uint32_t level,
                 bool lockable)
    : Resource(device, kRtypeSurface, desc.pool, desc.usage),
      m_desc(desc),
      m_texture(texture),
      m_face(face),
      m_level(level),
      m_lockable(lockable) {}

// A level surface owns no back-end object of its own; the texture's destructor releases the one
// for all levels.
Surface::~Surface() {
  if (m_device && !m_texture) m_device->GetBackend().DestroyResource(*this);
}

// A level surface shares its texture's reference count, so holding one level keeps the whole
// texture alive, and releasing the last such reference destroys the texture together with all its
// surfaces.
uint32_t Surface::AddRef() { return m_texture ? m_texture->AddRef() : Object::AddRef(); }
uint32_t Surface::Release() { return m_texture ? m_texture->Release() : Object::Release(); }

Result Surface::GetDesc(SurfaceDesc* desc) const {
  if (!desc) return kErrInvalidCall;
  *desc = m_desc;
  return kOk;
}

// Texture levels keep their bytes in the texture, so locks through the surface and through the
// texture see the same memory.
std::vector<uint8_t>& Surface::Bytes() { return m_texture ? m_texture->LevelBytes(m_face, m_level) : m_bytes; }

bool Surface::HasCpuCopy() const { return m_texture ? m_texture->HasCpuCopy() : !m_bytes.empty(); }

// Level surfaces go to the texture's own lock. A standalone surface locks if it lives in system or
// scratch memory, or was created lockable, and then only one lock at a time. The whole locked
// rectangle is kept for UnlockRect.
Result Surface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (m_texture) return m_texture->LockLevel(m_face, m_level, locked, rect, flags);
  if (!locked || !m_device || !m_device->IsDeviceThread() || m_locked) return kErrInvalidCall;
  const bool cpu = m_desc.pool == kPoolSystemMem || m_desc.pool == kPoolScratch;
  if (!cpu && !m_lockable) return kErrInvalidCall;
  // While recording, the CPU copy is itself the surface's contents, so there is nothing to read
  // back.
  if (!cpu && !m_device->GetBackend().IsRecording()) {
    // A lockable target: read the GPU pixels into the CPU copy.
    if (Failed(m_device->GetBackend().ReadSurface(*m_device, *this, m_bytes))) return kErrInvalidCall;
  }
  const Rect r = rect ? *rect : FullRect(m_desc.width, m_desc.height);
  locked->pitch = static_cast<int32_t>(RowPitch(m_desc.format, m_desc.width));
  // The pitch is that of the whole surface even for a partial lock. With a pitch of 400 and 4-byte
  // texels, a rectangle at left 3, top 2 starts at byte 812.
  locked->bits = m_bytes.data() + size_t(r.top) * locked->pitch + size_t(r.left) * BytesPerTexel(m_desc.format);
  m_lockRect = r;
  m_locked = true;
  (void)flags;
  return kOk;
}

Result Surface::UnlockRect() {
  if (m_texture) return m_texture->UnlockLevel(m_face, m_level);
  if (!m_device || !m_locked) return kErrInvalidCall;
  m_locked = false;
  const bool cpu = m_desc.pool == kPoolSystemMem || m_desc.pool == kPoolScratch;
  // The back-end gets the start of the whole copy plus the rectangle, not a pointer to the
  // rectangle, so it must find the rows itself. The write happens whatever flags the lock had.
  if (!cpu && !m_device->GetBackend().IsRecording())
    m_device->GetBackend().WriteSurface(*m_device, *this, m_bytes.data(), m_lockRect);
  return kOk;
}

BaseTexture::BaseTexture(Device* device, uint32_t type, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t faces, uint32_t usage, uint32_t format, uint32_t pool)
    : Resource(device, type, pool, usage), m_width(width), m_height(height), m_levels(levels), m_faces(faces),
      m_format(format) {
  // Only these textures keep CPU bytes. A plain DEFAULT texture has none, which is how LockLevel
  // knows to refuse it.
  const bool cpu = pool != kPoolDefault || (usage & kUsageDynamic) || device->GetBackend().IsRecording();
  // Surfaces and byte arrays are stored face by face, with all levels of a face together, so their
  // index is face * levels + level. With 4 levels, face 2 level 1 is entry 9. Every lookup in this
  // class relies on that order.
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      SurfaceDesc d;
      d.format = format;
      d.usage = usage;
      d.pool = pool;
      d.width = GetLevelWidth(l);
      d.height = GetLevelHeight(l);
      m_surfaces.push_back(new Surface(device, d, this, f, l, false));
      if (cpu) m_bytes.emplace_back(Gfx::LevelBytes(format, d.width, d.height));
    }
  dirtyLevels.assign(size_t(faces) * levels, 0);
}

BaseTexture::~BaseTexture() {
  if (m_device) m_device->GetBackend().DestroyResource(*this);
  // Level surfaces are deleted directly, since their Release would come back to this texture. Both
  // links are cleared first: with the texture link gone but a device still set, the surface
  // destructor would ask the back-end to destroy it as a standalone surface.
  for (Surface* s : m_surfaces) {
    s->m_texture = nullptr;
    s->m_device = nullptr;
    delete s;
  }
}

// Sizes halve per level but never go below 1, so the levels of a 256x4 texture end in 16x1 at
// level 4, then 8x1 and so on to 1x1.
uint32_t BaseTexture::GetLevelWidth(uint32_t level) const { return std::max(1u, m_width >> level); }
uint32_t BaseTexture::GetLevelHeight(uint32_t level) const { return std::max(1u, m_height >> level); }

Result BaseTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
  if (!desc || level >= m_levels) return kErrInvalidCall;
  return m_surfaces[level]->GetDesc(desc);
}

// Textures without a CPU copy share one empty vector, so callers must check HasCpuCopy or the size
// before using the contents. The indices are not checked here.
std::vector<uint8_t>& BaseTexture::LevelBytes(uint32_t face, uint32_t level) {
  static std::vector<uint8_t> none;
  if (m_bytes.empty()) return none;
  return m_bytes[size_t(face) * m_levels + level];
}

// The reference is taken on the texture, where the surface's own Release will give it back.
Result BaseTexture::GetSurface(uint32_t face, uint32_t level, Surface** surface) {
  if (!surface || face >= m_faces || level >= m_levels) return kErrInvalidCall;
  AddRef();
  *surface = m_surfaces[size_t(face) * m_levels + level];
  return kOk;
}

// Gives access to the level's CPU bytes and notes what will need copying. Two records are kept:
// dirtyLevels makes UnlockLevel upload the level, and the texture's dirty rectangles tell
// UpdateTexture what to move.
Result BaseTexture::LockLevel(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (!locked || !m_device || !m_device->IsDeviceThread() || face >= m_faces || level >= m_levels) return kErrInvalidCall;
  if (m_bytes.empty()) return kErrInvalidCall;  // DEFAULT textures that are not dynamic do not lock
  std::vector<uint8_t>& bytes = LevelBytes(face, level);
  const uint32_t w = GetLevelWidth(level);
  locked->pitch = static_cast<int32_t>(RowPitch(m_format, w));
  size_t at = 0;
  if (rect) {
    // Compressed formats are addressed in 4x4 blocks of 8 bytes for DXT1 and 16 for the others. In
    // DXT1 with a pitch of 128, left 8 and top 4 give 1 * 128 + 2 * 8 = 144. Corners inside a
    // block round down to its start.
    if (IsCompressed(m_format)) at = size_t(rect->top / 4) * locked->pitch + size_t(rect->left / 4) * (m_format == kFmtDXT1 ? 8 : 16);
    else at = size_t(rect->top) * locked->pitch + size_t(rect->left) * BytesPerTexel(m_format);
  }
  locked->bits = bytes.data() + at;
  // Rectangles are in level-0 texels, so only locks of that level record them. Without a rectangle
  // the whole texture is marked.
  if (face == 0 && level == 0 && m_type == kRtypeTexture && !(flags & (kLockReadOnly | kLockNoDirtyUpdate)))
    static_cast<Texture*>(this)->AddDirtyRect(rect);
  // kLockNoDirtyUpdate holds back only the rectangle above; the level is still uploaded on unlock.
  // A read-only lock sets neither.
  if (!(flags & kLockReadOnly)) dirtyLevels[size_t(face) * m_levels + level] = 1;
  return kOk;
}

Result BaseTexture::UnlockLevel(uint32_t face, uint32_t level) {
  if (!m_device || face >= m_faces || level >= m_levels) return kErrInvalidCall;
  uint8_t& dirty = dirtyLevels[size_t(face) * m_levels + level];
  // The whole level is uploaded, whatever part was locked. For a system-memory texture the mark is
  // just cleared, because its contents reach the GPU through UpdateTexture.
  if (dirty && m_pool != kPoolSystemMem && m_pool != kPoolScratch)
    m_device->GetBackend().UploadTextureLevel(*this, face, level, LevelBytes(face, level).data(), nullptr);
  dirty = 0;
  return kOk;
}

void BaseTexture::MarkDirty(uint32_t face, uint32_t level) { dirtyLevels[size_t(face) * m_levels + level] = 1; }

// Rectangles pile up without merging until UpdateTexture has copied them and clears the list. A
// null rectangle marks everything, which then outweighs the list.
Result Texture::AddDirtyRect(const Rect* rect) {
  if (!rect) m_allDirty = true;
  else m_dirty.push_back(*rect);
  return kOk;
}

Program::Program(Device* device) : m_device(device) {}

// A program that outlived its device was already stripped of its GL object by the device's
// destructor, so nothing is left to do here. Otherwise the device must also forget the pointer, or
// it would touch a deleted program when it goes.
Program::~Program() {
  if (!m_device) return;
  // The GL program goes in its own context.
  m_device->GetBackend().MakeCurrent();
  backend.reset();
  m_device->OnProgramDestroyed(this);
}

// Guards the uniform and sampler calls: off the device thread, or once the device is gone, setters
// do nothing, GetUniform gives -1 and SetSampler gives false.
bool Program::Usable() const { return m_device && m_device->IsDeviceThread(); }

int Program::GetUniform(const char* name) const {
  return Usable() ? m_device->GetBackend().GetUniform(*this, name) : -1;
}
void Program::SetFloats(int loc, const float* v, uint32_t n) {
  if (Usable()) m_device->GetBackend().SetUniform(*this, loc, UniformKind::Floats, v, n);
}
void Program::SetVectors(int loc, const float* v, uint32_t n) {
  if (Usable()) m_device->GetBackend().SetUniform(*this, loc, UniformKind::Vectors, v, n);
}
void Program::SetInts(int loc, const int32_t* v, uint32_t n) {
  if (Usable()) m_device->GetBackend().SetUniform(*this, loc, UniformKind::Ints, v, n);
}
void Program::SetMatrices(int loc, const Matrix* v, uint32_t n) {
  if (Usable()) m_device->GetBackend().SetUniform(*this, loc, UniformKind::Matrices, v, n);
}
void Program::SetFloatShape(int loc, uint32_t rows, uint32_t columns, const float* v, uint32_t n) {
  if (Usable()) m_device->GetBackend().SetUniformShape(*this, loc, rows, columns, v, n);
}
bool Program::SetSampler(const char* name, uint32_t unit) {
  return Usable() && m_device->GetBackend().SetSampler(*this, name, unit);
}

// The block holds a reference to the device, so the device outlives it and the other methods can
// use it without a null check.
StateBlock::StateBlock(Device* device, uint32_t type) : m_device(device), m_type(type), m_state(new DeviceState()) {
  device->AddRef();
}
StateBlock::~StateBlock() {
  // The captured state goes before the device reference, because that reference may be the last
  // one and end the device which the captured objects belong to.
  m_state.reset();
  m_device->Release();
}
Result StateBlock::Capture() {
  if (!m_device->IsDeviceThread()) return kErrInvalidCall;
  m_state->CopyFrom(m_device->State(), false);
  return kOk;
}
Result StateBlock::Apply() {
  if (!m_device->IsDeviceThread()) return kErrInvalidCall;
  m_device->State().CopyFrom(*m_state, false);
  return kOk;
}

// Sets up a staged device loss for a recording back-end. Each Reset that gets as far as the
// recorder check uses up one failing reset: with resets at 2, two such calls return kErrDeviceLost
// and the third goes through. The lost flag clears only when a Reset succeeds.
void Recorder::SimulateLoss(uint32_t checks, uint32_t resets) {
  lost = true;
  lostChecks = checks;
  failingResets = resets;
}

// Matches whole words at the start of a line, so the prefix must be followed by a space or the
// end. "DrawPrimitive" does not count "DrawPrimitiveUP 4 2 16", and "SetRenderState 7" counts
// "SetRenderState 7 1" but not "SetRenderState 70 1".
uint32_t Recorder::CountCalls(const std::string& prefix) const {
  uint32_t n = 0;
  for (const std::string& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0 && (c.size() == prefix.size() || c[prefix.size()] == ' ')) ++n;
  return n;
}

// --- device -------------------------------------------------------------------------

Device::Device(System* system, std::unique_ptr<Backend> backend, const CreationParameters& creation,
               const PresentParameters& params)
    : m_system(system), m_backend(std::move(backend)), m_creation(creation), m_params(params),
      m_state(new DeviceState()), m_thread(std::this_thread::get_id()) {
  m_system->AddRef();
}

// Takes the device down from the outside in. Bound objects, implicit surfaces, streaming buffers
// and cached declarations are released first, while the back-end and the live list still work,
// since their destructors may call back into both. The back-end follows once nothing needs it, and
// the system reference goes last.
Device::~Device() {
  m_state->ReleaseAll();
  ReleaseImplicitSurfaces();
  AssignRef<VertexBuffer>(m_streamVB, nullptr);
  AssignRef<IndexBuffer>(m_streamIB, nullptr);
  for (auto& d : m_fvfDecls) d.second->Release();
  m_fvfDecls.clear();
  // Programs and resources the caller still holds outlive the device without
  // their GPU objects.
  m_backend->MakeCurrent();
  // Clearing m_device makes a later program destructor return early instead of calling this
  // device.
  for (Program* p : m_programs) {
    p->backend.reset();
    p->m_device = nullptr;
  }
  m_programs.clear();
  // Only the GPU side is destroyed; the objects belong to whoever still holds references. Once
  // detached they no longer report to the device, so the list can simply be cleared.
  for (Resource* r : m_live) {
    m_backend->DestroyResource(*r);
    r->DetachFromDevice();
  }
  m_live.clear();
  m_backend.reset();
  m_system->Release();
}

// The device belongs to the thread that constructed it.
bool Device::IsDeviceThread() const { return std::this_thread::get_id() == m_thread; }
bool Device::CheckThread() const { return IsDeviceThread(); }
bool Device::HasClipControl() const { return m_backend->HasClipControl(); }
Recorder* Device::GetRecorder() { return m_backend->GetRecorder(); }

// The counted flag must be set before this call, because it decides here whether the resource will
// hold back a Reset.
void Device::OnResourceCreated(Resource* r) {
  r->registered = true;
  m_live.push_back(r);
  if (r->counted) ++m_liveDefault;
}

void Device::OnProgramDestroyed(Program* p) {
  m_programs.erase(std::remove(m_programs.begin(), m_programs.end(), p), m_programs.end());
}

// Undoes OnResourceCreated, so the counted flag must not change between the two calls; otherwise
// m_liveDefault would drift and Reset would be refused or allowed wrongly.
void Device::OnResourceDestroyed(Resource* r) {
  auto it = std::find(m_live.begin(), m_live.end(), r);
  if (it != m_live.end()) m_live.erase(it);
  if (r->counted && m_liveDefault > 0) --m_liveDefault;
}

// The order matters: the back-end is initialised with the implicit surfaces already there, and
// ResetStates binds them as the first target and the depth surface. On failure the states are not
// set and the caller gets the error.
Result Device::Init() {
  const Result r = CreateImplicitSurfaces();
  if (Failed(r)) return r;
  const Result b = m_backend->InitDevice(*this);
  if (Failed(b)) return b;
  ResetStates();
  return kOk;
}

// Makes the back buffer and, if asked for, the depth surface from the present parameters. Neither
// goes through OnResourceCreated, so they do not count against a Reset. An unknown back buffer
// format becomes X8R8G8B8.
Result Device::CreateImplicitSurfaces() {
  SurfaceDesc d;
  d.format = m_params.backBufferFormat == kFmtUnknown ? kFmtX8R8G8B8 : m_params.backBufferFormat;
  d.usage = kUsageRenderTarget;
  d.width = m_params.backBufferWidth;
  d.height = m_params.backBufferHeight;
  d.multiSampleType = m_params.multiSampleType;
  d.multiSampleQuality = m_params.multiSampleQuality;
  m_backBuffer = new Surface(this, d, nullptr, 0, 0, (m_params.flags & 1) != 0);
  m_backBuffer->implicit = true;
  // Surfaces have CPU bytes from the start only while recording, where they stand in for the GPU's
  // pixels.
  if (m_backend->IsRecording()) m_backBuffer->Bytes().resize(LevelBytes(d.format, d.width, d.height));
  m_backend->CreateSurface(*m_backBuffer);
  // The description is reused, so the depth surface gets the back buffer's size and multisampling,
  // as the two are bound together.
  if (m_params.enableAutoDepthStencil) {
    d.format = m_params.autoDepthStencilFormat;
    d.usage = kUsageDepthStencil;
    m_autoDepth = new Surface(this, d, nullptr, 0, 0, false);
    m_autoDepth->implicit = true;
    if (m_backend->IsRecording()) m_autoDepth->Bytes().resize(LevelBytes(d.format, d.width, d.height));
    m_backend->CreateSurface(*m_autoDepth);
  }
  return kOk;
}

void Device::ReleaseImplicitSurfaces() {
  AssignRef<Surface>(m_backBuffer, nullptr);
  AssignRef<Surface>(m_autoDepth, nullptr);
}

// Puts the device into its start state, following Direct3D 9's defaults. It runs after the
// implicit surfaces exist, both in Init and at the end of a successful Reset.
void Device::ResetStates() {
  DeviceState& s = *m_state;
  // Bound objects are let go before the plain values are rewritten. Every render state not named
  // below stays at the zero from the fill.
  s.ReleaseAll();
  s.rs.fill(0);
  s.rs[kRsZEnable] = m_params.enableAutoDepthStencil ? kZbTrue : kZbFalse;
  s.rs[kRsFillMode] = kFillSolid;
  // 2 is Gouraud shading, the same code the effect state table uses.
  s.rs[kRsShadeMode] = 2;
  s.rs[kRsZWriteEnable] = 1;
  s.rs[kRsLastPixel] = 1;
  s.rs[kRsSrcBlend] = kBlendOne;
  s.rs[kRsDestBlend] = kBlendZero;
  s.rs[kRsCullMode] = kCullCCW;
  s.rs[kRsZFunc] = kCmpLessEqual;
  s.rs[kRsAlphaFunc] = kCmpAlways;
  s.rs[kRsStencilFail] = s.rs[kRsStencilZFail] = s.rs[kRsStencilPass] = kStencilKeep;
  s.rs[kRsStencilFunc] = kCmpAlways;
  s.rs[kRsStencilMask] = s.rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
  s.rs[kRsTextureFactor] = 0xFFFFFFFFu;
  s.rs[kRsLighting] = 1;
  s.rs[kRsColorWriteEnable] = 0xF;
  s.rs[kRsBlendOp] = kBlendOpAdd;
  s.rs[kRsBlendFactor] = 0xFFFFFFFFu;
  for (auto& sampler : s.ss) {
    sampler.fill(0);
    sampler[kSampAddressU] = sampler[kSampAddressV] = sampler[kSampAddressW] = kAddrWrap;
    sampler[kSampMagFilter] = sampler[kSampMinFilter] = kFilterPoint;
    sampler[kSampMipFilter] = kFilterNone;
    sampler[kSampMaxAnisotropy] = 1;
  }
  for (auto& stage : s.tss) stage.fill(0);
  s.transforms.fill(Matrix{});
  s.viewport = Viewport{0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
  s.scissor = FullRect(m_params.backBufferWidth, m_params.backBufferHeight);
  std::memset(s.clip, 0, sizeof(s.clip));
  s.fvf = 0;
  // The state takes its own references beside the device's members. Without an automatic depth
  // surface m_autoDepth is null, so no depth surface is bound and Clear refuses depth clears.
  AssignRef(s.targets[0], m_backBuffer);
  AssignRef(s.depth, m_autoDepth);
  // The back-end knows nothing of the values just written, so every group is marked for sending
  // again.
  s.MarkAllDirty();
}

Result Device::TestCooperativeLevel() {
  GFX_CHECK_THREAD();
  const Result r = m_backend->TestCooperativeLevel(*this);
  GFX_REC("TestCooperativeLevel %08x", r);
  return r;
}

Result Device::Reset(PresentParameters* params) {
  GFX_CHECK_THREAD();
  if (!params) return kErrInvalidCall;
  GFX_REC("Reset %ux%u fmt %u ms %u/%u", params->backBufferWidth, params->backBufferHeight, params->backBufferFormat,
          params->multiSampleType, params->multiSampleQuality);
  // As in Direct3D 9: every DEFAULT-pool resource must be released first.
  if (m_liveDefault > 0) return kErrInvalidCall;
  // A staged failure leaves the device untouched, so the caller can retry. Because the
  // live-resource check comes first, a call refused there does not use up one of the failing
  // resets.
  if (Recorder* rec = m_backend->GetRecorder()) {
    if (rec->failingResets > 0) {
      --rec->failingResets;
      return kErrDeviceLost;
    }
  }
  // The bound state holds references to the implicit surfaces, so both it and the device's members
  // must let go before those surfaces can be destroyed and remade.
  m_state->ReleaseAll();
  ReleaseImplicitSurfaces();
  // The new parameters are stored before the back-end runs, since it works from the device and
  // CreateImplicitSurfaces reads its sizes and formats from them.
  m_params = *params;
  Result r = m_backend->Reset(*this);
  if (!Failed(r)) r = CreateImplicitSurfaces();
  if (!Failed(r)) r = m_backend->InitDevice(*this);
  // By now the old surfaces and bindings are gone, so after a failure the device needs another
  // Reset that succeeds before it has its start state again.
  if (Failed(r)) return r;
  if (Recorder* rec = m_backend->GetRecorder()) rec->lost = false;
  ResetStates();
  return kOk;
}

Result Device::Present(const Rect*, const Rect*, WindowHandle, const void*) {
  GFX_CHECK_THREAD();
  GFX_REC("Present");
  return m_backend->Present(*this);
}

Result Device::BeginScene() {
  GFX_CHECK_THREAD();
  // Scenes do not nest: a second BeginScene, or an EndScene without a begin, fails and leaves the
  // flag as it was.
  if (m_inScene) return kErrInvalidCall;
  m_inScene = true;
  GFX_REC("BeginScene");
  return kOk;
}

Result Device::EndScene() {
  GFX_CHECK_THREAD();
  if (!m_inScene) return kErrInvalidCall;
  m_inScene = false;
  GFX_REC("EndScene");
  return kOk;
}

Result Device::GetDeviceCaps(Caps* caps) const { return m_system->GetDeviceCaps(m_creation.adapterOrdinal, m_creation.deviceType, caps); }

Result Device::GetCreationParameters(CreationParameters* params) const {
  if (!params) return kErrInvalidCall;
  *params = m_creation;
  return kOk;
}

Result Device::GetDirect3D(System** system) {
  if (!system) return kErrInvalidCall;
  m_system->AddRef();
  *system = m_system;
  return kOk;
}

uint32_t Device::GetAvailableTextureMem() const { return m_backend->AvailableTextureMem(); }

Result Device::EvictManagedResources() {
  GFX_CHECK_THREAD();
  GFX_REC("EvictManagedResources");
  m_backend->Evict(*this);
  return kOk;
}

// --- resource creation ----------------------------------------------------------

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer** out) {
  GFX_CHECK_THREAD();
  if (!out || length == 0) return kErrInvalidCall;
  *out = nullptr;
  // The system can be set to make a named call fail, with the result its profile gives. The same
  // check appears in most creation methods, after the arguments are validated and the out pointer
  // is cleared.
  if (m_system->Fails("CreateVertexBuffer")) return m_system->GetProfile().failResult;
  auto* vb = new VertexBuffer(this, kRtypeVertexBuffer, length, usage, kFmtUnknown, fvf, pool);
  // DEFAULT-pool resources are lost in a reset, so they are counted and must be released by the
  // caller before Reset is accepted.
  vb->counted = pool == kPoolDefault;
  m_backend->CreateBuffer(*vb);
  OnResourceCreated(vb);
  GFX_REC("CreateVertexBuffer %u %x %u", length, usage, pool);
  *out = vb;
  return kOk;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer** out) {
  GFX_CHECK_THREAD();
  if (!out || length == 0 || (format != kFmtIndex16 && format != kFmtIndex32)) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateIndexBuffer")) return m_system->GetProfile().failResult;
  auto* ib = new IndexBuffer(this, kRtypeIndexBuffer, length, usage, format, 0, pool);
  ib->counted = pool == kPoolDefault;
  m_backend->CreateBuffer(*ib);
  OnResourceCreated(ib);
  GFX_REC("CreateIndexBuffer %u %x %u %u", length, usage, format, pool);
  *out = ib;
  return kOk;
}

namespace {
// Counts the levels down to 1x1, halving and rounding down: 256x64 needs 9, and 5x3 goes to 2x1
// and 1x1 for 3.
uint32_t FullMipCount(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++n;
  }
  return n;
}
}  // namespace

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, Texture** out) {
  GFX_CHECK_THREAD();
  if (!out || width == 0 || height == 0) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateTexture")) return m_system->GetProfile().failResult;
  if (Failed(m_system->CheckDeviceFormat(0, m_creation.deviceType, m_params.backBufferFormat, usage, kRtypeTexture, format)))
    return kErrInvalidCall;
  // Render targets and depth textures exist only in the DEFAULT pool; other pools keep a CPU copy
  // that GPU drawing would leave out of date.
  if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && pool != kPoolDefault) return kErrInvalidCall;
  // Zero asks for the full chain, and a larger count than the size allows is cut to it: a 256x64
  // texture asked for 20 levels gets 9.
  if (levels == 0 || levels > FullMipCount(width, height)) levels = FullMipCount(width, height);
  if (usage & kUsageAutoGenMipmap) levels = levels == 0 ? FullMipCount(width, height) : levels;
  auto* t = new Texture(this, kRtypeTexture, width, height, levels, 1, usage, format, pool);
  t->counted = pool == kPoolDefault;
  m_backend->CreateTexture(*t);
  OnResourceCreated(t);
  GFX_REC("CreateTexture %ux%u %u %x %u %u", width, height, levels, usage, format, pool);
  *out = t;
  return kOk;
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 CubeTexture** out) {
  GFX_CHECK_THREAD();
  if (!out || edge == 0) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateCubeTexture")) return m_system->GetProfile().failResult;
  if (Failed(m_system->CheckDeviceFormat(0, m_creation.deviceType, m_params.backBufferFormat, usage, kRtypeCubeTexture, format)))
    return kErrInvalidCall;
  if (levels == 0 || levels > FullMipCount(edge, edge)) levels = FullMipCount(edge, edge);
  // A cube is six square faces, each with its own full set of levels.
  auto* t = new CubeTexture(this, kRtypeCubeTexture, edge, edge, levels, 6, usage, format, pool);
  t->counted = pool == kPoolDefault;
  m_backend->CreateTexture(*t);
  OnResourceCreated(t);
  GFX_REC("CreateCubeTexture %u %u %x %u %u", edge, levels, usage, format, pool);
  *out = t;
  return kOk;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                  uint32_t quality, bool lockable, Surface** out) {
  GFX_CHECK_THREAD();
  if (!out || width == 0 || height == 0) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateRenderTarget")) return m_system->GetProfile().failResult;
  if (Failed(m_system->CheckDeviceFormat(0, m_creation.deviceType, m_params.backBufferFormat, kUsageRenderTarget, kRtypeSurface, format)))
    return kErrInvalidCall;
  SurfaceDesc d;
  d.format = format;
  d.usage = kUsageRenderTarget;
  d.width = width;
  d.height = height;
  d.multiSampleType = multiSample;
  d.multiSampleQuality = quality;
  auto* s = new Surface(this, d, nullptr, 0, 0, lockable);
  // Targets always live in the DEFAULT pool, so they always hold back a Reset until released.
  s->counted = true;
  if (m_backend->IsRecording()) s->Bytes().resize(LevelBytes(format, width, height));
  m_backend->CreateSurface(*s);
  OnResourceCreated(s);
  GFX_REC("CreateRenderTarget %ux%u %u", width, height, format);
  *out = s;
  return kOk;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, bool, Surface** out) {
  GFX_CHECK_THREAD();
  // The format must be a depth format before the system is even asked whether it supports it.
  if (!out || width == 0 || height == 0 || !IsDepthFormat(format)) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateDepthStencilSurface")) return m_system->GetProfile().failResult;
  if (Failed(m_system->CheckDeviceFormat(0, m_creation.deviceType, m_params.backBufferFormat, kUsageDepthStencil, kRtypeSurface, format)))
    return kErrInvalidCall;
  SurfaceDesc d;
  d.format = format;
  d.usage = kUsageDepthStencil;
  d.width = width;
  d.height = height;
  d.multiSampleType = multiSample;
  d.multiSampleQuality = quality;
  auto* s = new Surface(this, d, nullptr, 0, 0, false);
  s->counted = true;
  if (m_backend->IsRecording()) s->Bytes().resize(LevelBytes(format, width, height));
  m_backend->CreateSurface(*s);
  OnResourceCreated(s);
  GFX_REC("CreateDepthStencilSurface %ux%u %u", width, height, format);
  *out = s;
  return kOk;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool, Surface** out) {
  GFX_CHECK_THREAD();
  // Plain surfaces are addressed texel by texel, so formats without a whole number of bytes per
  // texel are refused, as is the managed pool.
  if (!out || width == 0 || height == 0 || pool == kPoolManaged || BytesPerTexel(format) == 0) return kErrInvalidCall;
  *out = nullptr;
  SurfaceDesc d;
  d.format = format;
  d.pool = pool;
  d.width = width;
  d.height = height;
  auto* s = new Surface(this, d, nullptr, 0, 0, true);
  s->counted = pool == kPoolDefault;
  // These surfaces always get CPU bytes, in every pool, so HasCpuCopy holds for them and copies
  // can be made in memory.
  s->Bytes().resize(LevelBytes(format, width, height));
  OnResourceCreated(s);
  GFX_REC("CreateOffscreenPlainSurface %ux%u %u %u", width, height, format, pool);
  *out = s;
  return kOk;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
  GFX_CHECK_THREAD();
  if (!out || !elements) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateVertexDeclaration")) return m_system->GetProfile().failResult;
  std::vector<VertexElement> list;
  // The caller's list has no length; an element with stream 0xFF ends it, so a list without that
  // end marker must not be passed. Lists of more than 64 elements are refused.
  for (const VertexElement* e = elements; e->stream != 0xFF; ++e) {
    if (e->stream >= kMaxStreams || DeclTypeSize(e->type) == 0) return kErrInvalidCall;
    // Each element must map to a shader attribute location, or the back-end could not bind it.
    if (AttributeLocation(e->usage, e->usageIndex) < 0) return kErrInvalidCall;
    // Two elements with the same usage and index would claim the same attribute.
    for (const VertexElement& o : list)
      if (o.usage == e->usage && o.usageIndex == e->usageIndex) return kErrInvalidCall;
    list.push_back(*e);
    if (list.size() > 64) return kErrInvalidCall;
  }
  // The end marker is put back so that the stored list can be walked the same way as the caller's.
  list.push_back(kDeclEnd);
  *out = new VertexDeclaration(std::move(list));
  return kOk;
}

Result Device::CreateStateBlock(uint32_t type, StateBlock** out) {
  GFX_CHECK_THREAD();
  if (!out) return kErrInvalidCall;
  *out = nullptr;
  if (m_system->Fails("CreateStateBlock")) return m_system->GetProfile().failResult;
  // Every type captures the whole state.
  auto* block = new StateBlock(this, type);
  // The block starts filled with the current state, so Apply gives a defined result even if
  // Capture is never called on it.
  block->Capture();
  GFX_REC("CreateStateBlock %u", type);
  *out = block;
  return kOk;
}

Result Device::CreateProgram(const char* vs, const char* ps, Program** out, std::string* log) {
  GFX_CHECK_THREAD();
  if (!out || !vs || !ps) return kErrInvalidCall;
  *out = nullptr;
  auto* p = new Program(this);
  // Registered before compiling, because on failure Release runs the destructor, which removes the
  // program from this list again. The caller's pointer then stays null, while the log may say why.
  m_programs.push_back(p);
  const Result r = m_backend->CompileProgram(*p, vs, ps, log);
  if (Failed(r)) {
    p->Release();
    return r;
  }
  *out = p;
  return kOk;
}

// --- targets and copies ---------------------------------------------------------

Result Device::GetBackBuffer(uint32_t, uint32_t index, uint32_t, Surface** out) {
  GFX_CHECK_THREAD();
  // There is one back buffer, so only index 0 exists. It can be missing after a failed Reset. The
  // caller owns the reference returned.
  if (!out || index != 0 || !m_backBuffer) return kErrInvalidCall;
  m_backBuffer->AddRef();
  *out = m_backBuffer;
  return kOk;
}

Result Device::GetRenderTarget(uint32_t index, Surface** out) {
  GFX_CHECK_THREAD();
  if (!out || index >= kMaxTargets) return kErrInvalidCall;
  *out = m_state->targets[index];
  // An empty target is reported as not found, with the caller's pointer set to null, rather than
  // as a bad call.
  if (!*out) return kErrNotFound;
  (*out)->AddRef();
  return kOk;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
  GFX_CHECK_THREAD();
  // The first target can be replaced but not removed, which is why the code below may use the
  // surface without a null check when index is 0.
  if (index >= kMaxTargets || (index == 0 && !surface)) return kErrInvalidCall;
  if (surface && !(surface->GetUsage() & kUsageRenderTarget)) return kErrInvalidCall;
  GFX_REC("SetRenderTarget %u %ux%u", index, surface ? surface->GetWidth() : 0, surface ? surface->GetHeight() : 0);
  AssignRef(m_state->targets[index], surface);
  m_state->targetsDirty = true;
  if (index == 0) {
    // As in Direct3D 9, a new first target resets the viewport to its size.
    m_state->viewport = Viewport{0, 0, surface->GetWidth(), surface->GetHeight(), 0.0f, 1.0f};
    m_state->scissor = FullRect(surface->GetWidth(), surface->GetHeight());
    m_state->viewportDirty = m_state->scissorDirty = true;
  }
  return kOk;
}

Result Device::GetDepthStencilSurface(Surface** out) {
  GFX_CHECK_THREAD();
  if (!out) return kErrInvalidCall;
  *out = m_state->depth;
  if (!*out) return kErrNotFound;
  (*out)->AddRef();
  return kOk;
}

Result Device::SetDepthStencilSurface(Surface* surface) {
  GFX_CHECK_THREAD();
  if (surface && !(surface->GetUsage() & kUsageDepthStencil)) return kErrInvalidCall;
  GFX_REC("SetDepthStencilSurface %ux%u", surface ? surface->GetWidth() : 0, surface ? surface->GetHeight() : 0);
  AssignRef(m_state->depth, surface);
  m_state->targetsDirty = true;
  return kOk;
}

namespace {
// Accepts only rectangles with some area that lie fully within the surface. The signed sides are
// tested for being non-negative first, so the casts to unsigned cannot turn a negative edge into a
// large one.
bool RectInside(const Rect& r, uint32_t w, uint32_t h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
         uint32_t(r.bottom) <= h;
}
}  // namespace

Result Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter) {
  GFX_CHECK_THREAD();
  if (!src || !dst || src->GetPool() != kPoolDefault || dst->GetPool() != kPoolDefault) return kErrInvalidCall;
  const Rect s = srcRect ? *srcRect : FullRect(src->GetWidth(), src->GetHeight());
  const Rect d = dstRect ? *dstRect : FullRect(dst->GetWidth(), dst->GetHeight());
  if (!RectInside(s, src->GetWidth(), src->GetHeight()) || !RectInside(d, dst->GetWidth(), dst->GetHeight()))
    return kErrInvalidCall;
  // Depth can be copied only to depth and colour only to colour.
  if (IsDepthFormat(src->GetFormat()) != IsDepthFormat(dst->GetFormat())) return kErrInvalidCall;
  GFX_REC("StretchRect %d,%d,%d,%d -> %d,%d,%d,%d", s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom);
  return m_backend->Copy(*this, *src, s, *dst, d, filter);
}

Result Device::UpdateSurface(Surface* src, const Rect* srcRect, Surface* dst, const Point2* at) {
  GFX_CHECK_THREAD();
  if (!src || !dst || src->GetPool() != kPoolSystemMem || dst->GetPool() != kPoolDefault ||
      src->GetFormat() != dst->GetFormat())
    return kErrInvalidCall;
  const Rect s = srcRect ? *srcRect : FullRect(src->GetWidth(), src->GetHeight());
  const Point2 p = at ? *at : Point2{0, 0};
  // The destination takes the source's size, so this copy never scales: a 10x20 source placed at
  // 5,6 covers 5,6 to 15,26.
  const Rect d{p.x, p.y, p.x + (s.right - s.left), p.y + (s.bottom - s.top)};
  if (!RectInside(s, src->GetWidth(), src->GetHeight()) || !RectInside(d, dst->GetWidth(), dst->GetHeight()))
    return kErrInvalidCall;
  GFX_REC("UpdateSurface");
  if (IsCompressed(dst->GetFormat())) {
    // Compressed data is copied without being taken apart, so both rectangles must start at the
    // corner and the surfaces must be equal in size. The source bytes then already have the
    // destination's layout.
    if (s.left || s.top || d.left || d.top || src->GetWidth() != dst->GetWidth() || src->GetHeight() != dst->GetHeight())
      return kErrInvalidCall;
    if (dst->HasCpuCopy()) dst->Bytes() = src->Bytes();
    return m_backend->WriteSurface(*this, *dst, src->Bytes().data(), d);
  }
  // The CPU copy is updated first and then serves as the source for the GPU write, which keeps the
  // two alike.
  if (dst->HasCpuCopy()) {
    CopyRect(src->Bytes(), src->GetWidth(), s, dst->Bytes(), dst->GetWidth(), d, dst->GetFormat());
    return m_backend->WriteSurface(*this, *dst, dst->Bytes().data(), d);
  }
  // Stage the moved rectangle in a whole-surface layout for the back-end.
  std::vector<uint8_t> staged(LevelBytes(dst->GetFormat(), dst->GetWidth(), dst->GetHeight()));
  CopyRect(src->Bytes(), src->GetWidth(), s, staged, dst->GetWidth(), d, dst->GetFormat());
  return m_backend->WriteSurface(*this, *dst, staged.data(), d);
}

// Copies a system-memory texture to a DEFAULT one of the same type, format and top size, moving
// just the changed parts where it can. Level counts may differ; the levels both have are copied,
// starting from the largest.
Result Device::UpdateTexture(BaseTexture* src, BaseTexture* dst) {
  GFX_CHECK_THREAD();
  if (!src || !dst || src->GetPool() != kPoolSystemMem || dst->GetPool() != kPoolDefault ||
      src->GetType() != dst->GetType() || src->GetFormat() != dst->GetFormat() ||
      src->GetLevelWidth(0) != dst->GetLevelWidth(0) || src->GetLevelHeight(0) != dst->GetLevelHeight(0))
    return kErrInvalidCall;
  GFX_REC("UpdateTexture");
  std::vector<Rect> rects;
  bool all = true;
  if (src->GetType() == kRtypeTexture) {
    auto* t = static_cast<Texture*>(src);
    // Compressed textures are always copied whole, since scaled rectangles would not fall on block
    // edges. Cube textures keep no rectangles and stay with the default of copying everything.
    all = t->IsAllDirty() || IsCompressed(src->GetFormat());
    rects = t->GetDirtyRects();
    // Nothing has changed since the last copy, so no upload is made.
    if (!all && rects.empty()) return kOk;
  }
  const uint32_t levels = std::min(src->GetLevelCount(), dst->GetLevelCount());
  for (uint32_t f = 0; f < dst->GetFaceCount(); ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      const std::vector<uint8_t>& bytes = src->LevelBytes(f, l);
      const uint32_t w = dst->GetLevelWidth(l), h = dst->GetLevelHeight(l);
      if (all) {
        if (dst->HasCpuCopy()) dst->LevelBytes(f, l) = bytes;
        m_backend->UploadTextureLevel(*dst, f, l, bytes.data(), nullptr);
        continue;
      }
      // For example, the rectangle 5,3 to 9,6 becomes 2,1 to 5,3 at level 1: left and top round
      // down, right and bottom round up, so texels partly covered are included. The minimum of one
      // texel keeps even an empty recorded rectangle from vanishing.
      for (const Rect& r0 : rects) {
        // The level-0 rectangle scaled to the level, rounded outwards.
        Rect r{r0.left >> l, r0.top >> l, std::max<int32_t>((r0.right + (1 << l) - 1) >> l, (r0.left >> l) + 1),
               std::max<int32_t>((r0.bottom + (1 << l) - 1) >> l, (r0.top >> l) + 1)};
        // Rounding outwards may pass the edge of a small level, so the result is cut to its size.
        r.right = std::min<int32_t>(r.right, int32_t(w));
        r.bottom = std::min<int32_t>(r.bottom, int32_t(h));
        if (dst->HasCpuCopy()) CopyRect(bytes, w, r, dst->LevelBytes(f, l), w, r, dst->GetFormat());
        m_backend->UploadTextureLevel(*dst, f, l, bytes.data(), &r);
      }
    }
  // Cleared only after all levels are copied. A second destination updated from the same source
  // afterwards will find nothing to copy.
  if (src->GetType() == kRtypeTexture) static_cast<Texture*>(src)->ClearDirtyRects();
  return kOk;
}

Result Device::GetRenderTargetData(Surface* target, Surface* dst) {
  GFX_CHECK_THREAD();
  // Reads back the whole target without converting or scaling, so format and size must be equal
  // and the destination must be in system memory.
  if (!target || !dst || dst->GetPool() != kPoolSystemMem || target->GetFormat() != dst->GetFormat() ||
      target->GetWidth() != dst->GetWidth() || target->GetHeight() != dst->GetHeight())
    return kErrInvalidCall;
  GFX_REC("GetRenderTargetData");
  return m_backend->ReadSurface(*this, *target, dst->Bytes());
}

Result Device::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
  GFX_CHECK_THREAD();
  if (!surface || surface->GetPool() != kPoolDefault || IsDepthFormat(surface->GetFormat())) return kErrInvalidCall;
  const Rect r = rect ? *rect : FullRect(surface->GetWidth(), surface->GetHeight());
  if (!RectInside(r, surface->GetWidth(), surface->GetHeight())) return kErrInvalidCall;
  GFX_REC("ColorFill %08x", color);
  if (surface->HasCpuCopy()) FillRect(surface->Bytes(), surface->GetFormat(), surface->GetWidth(), r, color);
  // While recording there is no GPU copy to write, so the fill above is the whole effect.
  if (m_backend->IsRecording()) return kOk;
  // The back-end takes pixels in the layout of the full surface and writes only the rectangle, so
  // the rest of this buffer can stay zero.
  std::vector<uint8_t> staged(LevelBytes(surface->GetFormat(), surface->GetWidth(), surface->GetHeight()));
  FillRect(staged, surface->GetFormat(), surface->GetWidth(), r, color);
  return m_backend->WriteSurface(*this, *surface, staged.data(), r);
}

// --- states -----------------------------------------------------------------------

Result Device::SetRenderState(uint32_t state, uint32_t value) {
  GFX_CHECK_THREAD();
  if (state >= kRenderStateCount) return kErrInvalidCall;
  GFX_REC("SetRenderState %u %u", state, value);
  // The call is recorded even when the value does not change, but nothing is marked dirty, so the
  // back-end is spared repeated settings.
  if (m_state->rs[state] == value) return kOk;
  m_state->rs[state] = value;
  m_state->rsDirty[state] = true;
  m_state->anyRsDirty = true;
  // This state decides which clip planes are active, so the planes must be sent again along with
  // it.
  if (state == kRsClipPlaneEnable) m_state->clipDirty = true;
  return kOk;
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const {
  if (!value || state >= kRenderStateCount || !CheckThread()) return kErrInvalidCall;
  *value = m_state->rs[state];
  return kOk;
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
  GFX_CHECK_THREAD();
  if (sampler >= kMaxSamplers || state >= kSamplerStateCount) return kErrInvalidCall;
  GFX_REC("SetSamplerState %u %u %u", sampler, state, value);
  if (m_state->ss[sampler][state] == value) return kOk;
  m_state->ss[sampler][state] = value;
  // Dirtiness is kept per sampler, not per state, so one changed value causes the whole sampler to
  // be looked at again.
  m_state->samplerDirty[sampler] = true;
  return kOk;
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) const {
  if (!value || sampler >= kMaxSamplers || state >= kSamplerStateCount || !CheckThread()) return kErrInvalidCall;
  *value = m_state->ss[sampler][state];
  return kOk;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  GFX_CHECK_THREAD();
  if (stage >= kStages || state >= kTextureStageStateCount) return kErrInvalidCall;
  GFX_REC("SetTextureStageState %u %u %u", stage, state, value);
  // Stage states are stored without a dirty flag; GetTextureStageState gives them back.
  m_state->tss[stage][state] = value;
  return kOk;
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) const {
  if (!value || stage >= kStages || state >= kTextureStageStateCount || !CheckThread()) return kErrInvalidCall;
  *value = m_state->tss[stage][state];
  return kOk;
}

Result Device::SetTransform(uint32_t state, const Matrix* matrix) {
  GFX_CHECK_THREAD();
  // Direct3D's transform numbers are sparse, so they are mapped to slots of a small array; a
  // negative slot means the number is not supported.
  const int slot = TransformSlot(state);
  if (slot < 0 || !matrix) return kErrInvalidCall;
  GFX_REC("SetTransform %u", state);
  m_state->transforms[slot] = *matrix;
  return kOk;
}

Result Device::GetTransform(uint32_t state, Matrix* matrix) const {
  const int slot = TransformSlot(state);
  if (slot < 0 || !matrix || !CheckThread()) return kErrInvalidCall;
  *matrix = m_state->transforms[slot];
  return kOk;
}

Result Device::SetViewport(const Viewport* v) {
  GFX_CHECK_THREAD();
  if (!v) return kErrInvalidCall;
  Surface* target = m_state->targets[0];
  // The sums are made in 64 bits so that they cannot wrap: x of 0xFFFFFFFF with a width of 2 would
  // come out as 1 in 32 bits and pass.
  if (target && (uint64_t(v->x) + v->width > target->GetWidth() || uint64_t(v->y) + v->height > target->GetHeight()))
    return kErrInvalidCall;
  GFX_REC("SetViewport %u %u %u %u", v->x, v->y, v->width, v->height);
  m_state->viewport = *v;
  m_state->viewportDirty = true;
  return kOk;
}

Result Device::GetViewport(Viewport* v) const {
  if (!v || !CheckThread()) return kErrInvalidCall;
  *v = m_state->viewport;
  return kOk;
}

Result Device::SetScissorRect(const Rect* r) {
  GFX_CHECK_THREAD();
  if (!r) return kErrInvalidCall;
  // The rectangle is stored without checks against the target; Clear intersects it with the
  // viewport before use.
  m_state->scissor = *r;
  m_state->scissorDirty = true;
  return kOk;
}

Result Device::SetClipPlane(uint32_t index, const float* plane) {
  GFX_CHECK_THREAD();
  if (index >= kMaxClipPlanes || !plane) return kErrInvalidCall;
  std::memcpy(m_state->clip[index], plane, sizeof(float) * 4);
  m_state->clipDirty = true;
  return kOk;
}

Result Device::GetClipPlane(uint32_t index, float* plane) const {
  if (index >= kMaxClipPlanes || !plane || !CheckThread()) return kErrInvalidCall;
  std::memcpy(plane, m_state->clip[index], sizeof(float) * 4);
  return kOk;
}

Result Device::SetTexture(uint32_t stage, BaseTexture* texture) {
  GFX_CHECK_THREAD();
  if (stage >= kMaxSamplers) return kErrInvalidCall;
  // System-memory and scratch textures have no GPU side to sample from; their contents must first
  // go through UpdateTexture.
  if (texture && (texture->GetPool() == kPoolSystemMem || texture->GetPool() == kPoolScratch)) return kErrInvalidCall;
  AssignRef(m_state->textures[stage], texture);
  m_state->texturesDirty = true;
  return kOk;
}

Result Device::SetProgram(Program* program) {
  GFX_CHECK_THREAD();
  AssignRef(m_state->program, program);
  m_state->programDirty = true;
  return kOk;
}

Program* Device::GetProgram() const { return m_state->program; }

Result Device::SetDeclarationFromFvf(uint32_t fvf) {
  // Each distinct FVF code is turned into a declaration once and then reused, so switching between
  // a few codes costs a short scan. The cached declarations live as long as the device.
  for (auto& d : m_fvfDecls)
    if (d.first == fvf) {
      AssignRef(m_state->declaration, d.second);
      return kOk;
    }
  std::vector<VertexElement> elements;
  uint32_t stride = 0;
  if (!DeclarationFromFvf(fvf, elements, stride)) return kErrInvalidCall;
  VertexDeclaration* decl = nullptr;
  // Pre-transformed positions have no fixed location; they are bound as POSITION0.
  for (VertexElement& e : elements)
    if (e.usage == kUsagePositionT) e.usage = kUsagePosition;
  const Result r = CreateVertexDeclaration(elements.data(), &decl);
  if (Failed(r)) return r;
  // The cache keeps the reference from creation, and the state takes its own in the next line. The
  // device's destructor releases the cached ones.
  m_fvfDecls.emplace_back(fvf, decl);
  AssignRef(m_state->declaration, decl);
  return kOk;
}

Result Device::SetFVF(uint32_t fvf) {
  GFX_CHECK_THREAD();
  GFX_REC("SetFVF %x", fvf);
  m_state->fvf = fvf;
  m_state->inputDirty = true;
  // Zero clears the stored code but leaves the current declaration bound.
  if (fvf == 0) return kOk;
  return SetDeclarationFromFvf(fvf);
}

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
  GFX_CHECK_THREAD();
  GFX_REC("SetVertexDeclaration %s", declaration ? "declaration" : "null");
  AssignRef(m_state->declaration, declaration);
  // An explicit declaration replaces the FVF, so the stored code goes back to zero.
  m_state->fvf = 0;
  m_state->inputDirty = true;
  return kOk;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  GFX_CHECK_THREAD();
  GFX_REC("SetStreamSource %u %s %u %u", stream, buffer ? "buffer" : "null", offset, stride);
  if (stream >= kMaxStreams) return kErrInvalidCall;
  StreamBinding& s = m_state->streams[stream];
  // Binding the same buffer, offset and stride again does not mark the input dirty, which saves
  // setting up the vertex input for repeated draws from one buffer.
  if (s.buffer == buffer && s.offset == offset && s.stride == stride) return kOk;
  AssignRef(s.buffer, buffer);
  s.offset = offset;
  s.stride = stride;
  m_state->inputDirty = true;
  return kOk;
}

Result Device::SetIndices(IndexBuffer* buffer) {
  GFX_CHECK_THREAD();
  GFX_REC("SetIndices %s", buffer ? "buffer" : "null");
  if (m_state->indices == buffer) return kOk;
  AssignRef(m_state->indices, buffer);
  m_state->inputDirty = true;
  return kOk;
}

// --- clears and draws ----------------------------------------------------------------

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  GFX_CHECK_THREAD();
  GFX_REC("Clear %u %08x %g %u", flags, color, z, stencil);
  // These checks come before any clearing, so a refused call changes nothing. The next line may
  // use the depth surface because a null one has already been turned away here.
  if ((flags & (kClearZBuffer | kClearStencil)) && !m_state->depth) return kErrInvalidCall;
  if ((flags & kClearStencil) && m_state->depth->GetFormat() != kFmtD24S8) return kErrInvalidCall;
  const Viewport& v = m_state->viewport;
  Rect area{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
  // The cleared area is the viewport cut by the scissor. A viewport from 0 to 640 with a scissor
  // from 100 to 700 leaves 100 to 640.
  if (m_state->rs[kRsScissorTestEnable]) {
    area.left = std::max(area.left, m_state->scissor.left);
    area.top = std::max(area.top, m_state->scissor.top);
    area.right = std::min(area.right, m_state->scissor.right);
    area.bottom = std::min(area.bottom, m_state->scissor.bottom);
  }
  if (count == 0 || !rects) {
    // An area cut down to nothing counts as success, without a back-end call.
    if (area.left >= area.right || area.top >= area.bottom) return kOk;
    return m_backend->Clear(*this, area, flags, color, z, stencil);
  }
  // Each rectangle is cut to the area and cleared on its own. Empty ones are skipped, and a
  // failure stops the loop with earlier rectangles already cleared.
  for (uint32_t i = 0; i < count; ++i) {
    Rect r{std::max(area.left, rects[i].left), std::max(area.top, rects[i].top), std::min(area.right, rects[i].right),
           std::min(area.bottom, rects[i].bottom)};
    if (r.left >= r.right || r.top >= r.bottom) continue;
    const Result res = m_backend->Clear(*this, r, flags, color, z, stencil);
    if (Failed(res)) return res;
  }
  return kOk;
}

Result Device::Draw(uint32_t type, int32_t baseVertex, uint32_t startVertex, uint32_t vertexCount,
                    uint32_t startIndex, uint32_t primitiveCount, bool indexed) {
  if (type < kPointList || type > kTriangleFan) return kErrInvalidCall;
  // An empty draw succeeds even with nothing bound, so the checks below do not apply to it.
  if (primitiveCount == 0) return kOk;
  if (!m_state->declaration) return kErrInvalidCall;
  if (indexed && !m_state->indices) return kErrInvalidCall;
  // For indexed draws startVertex carries the lowest index used and vertexCount the range above
  // it; for others they are the first vertex and the count to draw.
  DrawCall call;
  call.type = type;
  call.baseVertex = baseVertex;
  call.startVertex = startVertex;
  call.vertexCount = vertexCount;
  call.startIndex = startIndex;
  call.primitiveCount = primitiveCount;
  call.indexed = indexed;
  return m_backend->Draw(*this, call);
}

Result Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
  GFX_CHECK_THREAD();
  GFX_REC("DrawPrimitive %u %u %u", type, startVertex, primitiveCount);
  // The caller gives primitives, so the vertex count is worked out from the type; a list of 10
  // triangles takes 30 vertices.
  return Draw(type, 0, startVertex, VertexCountOf(type, primitiveCount), 0, primitiveCount, false);
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
  GFX_CHECK_THREAD();
  GFX_REC("DrawIndexedPrimitive %u %d %u %u %u %u", type, baseVertex, minIndex, numVertices, startIndex, primitiveCount);
  return Draw(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount, true);
}

namespace {
// Grows a streaming buffer to hold `bytes`, and gives the offset to write at
// and the lock flags (DISCARD when it starts over, NOOVERWRITE when it appends).
template <class B>
bool StreamSpace(Device& device, B*& buffer, uint32_t& used, uint32_t bytes, uint32_t align, uint32_t& offset,
                 uint32_t& flags, bool index) {
  // A missing or too small buffer is replaced, never resized. Sizes start at 65536 and double
  // until the data fits, so 100000 bytes lead to a buffer of 131072 and growth soon stops.
  if (!buffer || buffer->GetSize() < bytes) {
    uint32_t size = 1u << 16;
    while (size < bytes) size <<= 1;
    AssignRef<B>(buffer, nullptr);
    Result r;
    if constexpr (std::is_same_v<B, IndexBuffer>) {
      r = device.CreateIndexBuffer(size, kUsageDynamic | kUsageWriteOnly, kFmtIndex32, kPoolDefault, &buffer);
    } else {
      r = device.CreateVertexBuffer(size, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &buffer);
    }
    (void)index;
    if (Failed(r)) return false;
    // The layer's own buffers do not hold a reset back.
    device.OnResourceDestroyed(buffer);
    // The resource is taken off the books while still counted, which lowers the DEFAULT count, and
    // put back uncounted. It stays in the live list, so the device's destructor and its own can
    // still find it.
    buffer->counted = false;
    device.OnResourceCreated(buffer);
    used = 0;
  }
  // Rounds the write position up to a multiple of the alignment. With 100 bytes used and a stride
  // of 32, the offset is 128, which is vertex 4; only whole multiples can be given to a draw as a
  // vertex or index number.
  offset = (used + align - 1) / align * align;
  flags = kLockNoOverwrite;
  // Appending touches only bytes no earlier draw has used, so no wait is needed. When the data
  // does not fit behind them, writing starts over at 0 with a discard, so pending draws can keep
  // the old contents.
  if (offset + bytes > buffer->GetSize()) {
    offset = 0;
    flags = kLockDiscard;
  }
  used = offset + bytes;
  return true;
}
}  // namespace

// Copies the caller's vertices into the shared streaming buffer and draws from there, so the
// pointer need not stay valid after the return. The recorder sees this call and the bindings it
// makes, but no DrawPrimitive, because Draw is called directly.
Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  GFX_CHECK_THREAD();
  GFX_REC("DrawPrimitiveUP %u %u %u", type, primitiveCount, stride);
  if (!vertices || stride == 0) return kErrInvalidCall;
  const uint32_t count = VertexCountOf(type, primitiveCount);
  if (count == 0) return kOk;
  const uint32_t bytes = count * stride;
  uint32_t offset = 0, flags = 0;
  if (!StreamSpace(*this, m_streamVB, m_streamVBUsed, bytes, stride, offset, flags, false)) return kErrOutOfVideoMemory;
  void* p = nullptr;
  if (Failed(m_streamVB->Lock(offset, bytes, &p, flags))) return kErrInvalidCall;
  std::memcpy(p, vertices, bytes);
  m_streamVB->Unlock();
  // The stream is bound at offset 0 and the position is given as a start vertex instead.
  // Successive draws with the same stride then find the binding changed only by the unbinding
  // below.
  SetStreamSource(0, m_streamVB, 0, stride);
  const Result r = Draw(type, 0, offset / stride, count, 0, primitiveCount, false);
  // Stream 0 is left empty, as Direct3D 9 does after a user-pointer draw, so callers must bind
  // their own buffer again. The draw's result is held in r so that this also happens after a
  // failure.
  SetStreamSource(0, nullptr, 0, 0);
  return r;
}

Result Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                      const void* indices, uint32_t indexFormat, const void* vertices, uint32_t stride) {
  GFX_CHECK_THREAD();
  GFX_REC("DrawIndexedPrimitiveUP %u %u %u %u", type, minIndex, numVertices, primitiveCount);
  if (!indices || !vertices || stride == 0 || (indexFormat != kFmtIndex16 && indexFormat != kFmtIndex32))
    return kErrInvalidCall;
  const uint32_t count = VertexCountOf(type, primitiveCount);
  if (count == 0) return kOk;
  // Vertices up to minIndex + numVertices are copied so that indices keep their values.
  const uint32_t vbytes = (minIndex + numVertices) * stride;
  // With minIndex 10 and 20 vertices, 30 are copied. If they land at byte 960 with a stride of 32,
  // the base vertex is 30 and index 12 reads vertex 42.
  uint32_t voffset = 0, vflags = 0;
  if (!StreamSpace(*this, m_streamVB, m_streamVBUsed, vbytes, stride, voffset, vflags, false)) return kErrOutOfVideoMemory;
  void* p = nullptr;
  if (Failed(m_streamVB->Lock(voffset, vbytes, &p, vflags))) return kErrInvalidCall;
  std::memcpy(p, vertices, vbytes);
  m_streamVB->Unlock();
  // Indices are widened to 32 bits so that one index buffer serves both formats.
  const uint32_t ibytes = count * 4;
  // The index buffer has its own position, aligned to 4 bytes so that dividing the offset by 4
  // gives the exact start index.
  uint32_t ioffset = 0, iflags = 0;
  if (!StreamSpace(*this, m_streamIB, m_streamIBUsed, ibytes, 4, ioffset, iflags, true)) return kErrOutOfVideoMemory;
  if (Failed(m_streamIB->Lock(ioffset, ibytes, &p, iflags))) return kErrInvalidCall;
  auto* out = static_cast<uint32_t*>(p);
  for (uint32_t i = 0; i < count; ++i)
    out[i] = indexFormat == kFmtIndex16 ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
  m_streamIB->Unlock();
  IndexBuffer* savedIndices = m_state->indices;
  // SetIndices replaces the state's reference to the caller's buffer; this extra one keeps that
  // buffer alive until the draw is done.
  if (savedIndices) savedIndices->AddRef();
  SetStreamSource(0, m_streamVB, 0, stride);
  SetIndices(m_streamIB);
  const Result r = Draw(type, int32_t(voffset / stride), minIndex, numVertices, ioffset / 4, primitiveCount, true);
  SetStreamSource(0, nullptr, 0, 0);
  // The indices are left unbound like the stream, so the caller's buffer must be set again before
  // its next indexed draw.
  SetIndices(nullptr);
  if (savedIndices) savedIndices->Release();
  return r;
}

Result Device::ReadBuffer(Buffer* buffer, std::vector<uint8_t>& bytes) {
  GFX_CHECK_THREAD();
  if (!buffer) return kErrInvalidCall;
  return m_backend->ReadBuffer(*buffer, bytes);
}

// Reads a surface back and decodes each texel to one 32-bit value, row after row from the top left
// of the bytes. Formats without a whole number of bytes per texel are refused after the read.
Result Device::ReadPixels(Surface* target, std::vector<uint32_t>& pixels) {
  GFX_CHECK_THREAD();
  if (!target) return kErrInvalidCall;
  std::vector<uint8_t> bytes;
  const Result r = m_backend->ReadSurface(*this, *target, bytes);
  if (Failed(r)) return r;
  const uint32_t bpp = BytesPerTexel(target->GetFormat());
  if (bpp == 0) return kErrInvalidCall;
  pixels.resize(size_t(target->GetWidth()) * target->GetHeight());
  // The second condition stops the loop at the last complete texel, should the back-end return
  // fewer bytes than the size calls for.
  for (size_t i = 0; i < pixels.size() && (i + 1) * bpp <= bytes.size(); ++i)
    pixels[i] = DecodeTexel(target->GetFormat(), &bytes[i * bpp]);
  return kOk;
}

}  // namespace Platform::Gfx
