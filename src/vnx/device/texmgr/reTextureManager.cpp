/*
 * Routes each call made with a texture id to the part that serves it: the streaming manager, the
 * main atlas set or the texture table. The public calls are static and work on the single
 * instance; without one, or with id -1, they do nothing or return a neutral value. Size and format
 * are read on first need, so many calls begin by loading an entry's info. A frame runs Update,
 * which advances the skybox prefetch, polls background reads and resets streaming requests, while
 * UpdateDTM does the streaming step itself. The prefetch passes its name between threads through a
 * counter.
 */
#include "vnx/device/texmgr/reTextureManager.h"

#include <atomic>
#include <mutex>

#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"

namespace VNX {

TextureManager* TextureManager::s_instance = nullptr;

int32_t g_GreenTextureId = -1;
int32_t g_RedTextureId = -1;
int32_t g_BlackTextureId = -1;
int32_t g_WhiteTextureId = -1;

namespace {

// The skybox prefetch state: the script writes the name only while the counter
// is 0, the main thread reads it only while the counter is not 0.
std::string g_skyboxName;
// Goes from 0 to 1 in PrefetchSkybox and back to 0 in UpdateSkyboxPrefetch once the sky's textures
// are there.
std::atomic<int32_t> g_skyboxPending{0};
// Only UpdateSkyboxPrefetch touches this flag, so it is not atomic.
bool g_skyboxInProgress = false;

const char* const kSkyboxSuffixes[] = {".tga", ".top.tga", ".water.tga"};

}  // namespace

TextureManager::TextureManager(bool streaming) {
  dtmEnabled = streaming;
  m_table = new CTextureLowLevel();
  g_TextureLowLevel = m_table;
  m_main = new TextureAtlasMgr(m_table);
  m_fallback = new TextureAtlasMgr(m_table);
  // The streaming manager registers the error texture: it holds id 0.
  m_dtm = new CDynamicTextureManager(m_table, m_fallback);
}

TextureManager::~TextureManager() {
  // The streaming manager and both atlas sets hold plain pointers to the table, so the table is
  // deleted last.
  delete m_dtm;
  delete m_fallback;
  delete m_main;
  g_TextureLowLevel = nullptr;
  delete m_table;
}

void TextureManager::Create(bool streaming) {
  // A second Create replaces the manager; ids handed out by the old table mean nothing in the new
  // one.
  if (s_instance) Destroy();
  s_instance = new TextureManager(streaming);
}

void TextureManager::Destroy() {
  delete s_instance;
  s_instance = nullptr;
}

void TextureManager::SetDevice(Gfx::Device* device) {
  if (!s_instance) return;
  s_instance->m_device = device;
  // The table gets the device before the slots are made, because CreateDynamicTexture gives null
  // while the table has none.
  s_instance->m_table->SetDevice(device);
  if (s_instance->dtmEnabled) s_instance->m_dtm->CreateSlots();
}

int32_t TextureManager::GetErrorId() {
  if (m_errorId == -1) m_errorId = m_table->GetId(kErrorTextureName, TextureKind::Static);
  return m_errorId;
}

int32_t TextureManager::GetTextureId(const char* name, TextureKind kind) {
  if (!s_instance || !name || !*name) return -1;
  const size_t length = std::char_traits<char>::length(name);
  if (name[length - 1] == '/') return -1;
  CTextureLowLevel& table = *s_instance->m_table;
  const int32_t id = table.GetId(name, kind);
  TextureEntry& e = table.Entry(id);
  // Async entries are left out: their size and format arrive with the finished read.
  if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
  // The search below runs at most once per id, since aliasResolved is set afterwards whatever the
  // outcome.
  if (!e.aliasResolved && s_instance->dtmEnabled && e.dynamic) {
    // Two streamed names whose fallback images share one rectangle of one
    // fallback atlas answer with the id registered first.
    TextureAtlasMgr& fallback = *s_instance->m_fallback;
    const float* r = fallback.GetRemap(id);
    Gfx::BaseTexture* t = fallback.GetTexture(id);
    // A full rectangle is also the answer for an id without a record, so only a partial one counts
    // as a sign that two names show the same image.
    const bool full = r[0] == 0.0f && r[1] == 0.0f && r[2] == 1.0f && r[3] == 1.0f;
    if (!full && t) {
      // Going upwards finds the lowest matching id. If ids 3 and 9 both have {0, 0, 0.5, 0.25} in
      // the same atlas, a request for the name of 9 answers 3. Comparing the floats exactly is
      // enough, as equal text in the index parses to equal values.
      for (int32_t j = 0; j < id; ++j) {
        const float* rj = fallback.GetRemap(j);
        if (rj[0] == r[0] && rj[1] == r[1] && rj[2] == r[2] && rj[3] == r[3] && fallback.GetTexture(j) == t) {
          table.Entry(id).aliasId = j;
          break;
        }
      }
    }
  }
  TextureEntry& after = table.Entry(id);
  after.aliasResolved = true;
  return after.aliasId != -1 ? after.aliasId : id;
}

int32_t TextureManager::GetTextureIdIfExists(const char* name, TextureKind kind) {
  if (!s_instance || !name) return -1;
  CTextureLowLevel& table = *s_instance->m_table;
  // A name known under any kind skips the file probes of ResolveFileName, which can take six;
  // GetTextureId may still register it anew under the kind asked for here.
  if (table.FindRequested(name) != -1) return GetTextureId(name, kind);
  if (table.ResolveFileName(name).empty()) return -1;
  return GetTextureId(name, kind);
}

int32_t TextureManager::FindTexture(const char* fileName) {
  if (!s_instance || !fileName) return -1;
  return s_instance->m_table->FindFile(fileName);
}

Gfx::BaseTexture* TextureManager::GetD3DTexture(int32_t id) {
  if (!s_instance) return nullptr;
  CTextureLowLevel& table = *s_instance->m_table;
  if (id != -1) {
    TextureEntry& e = table.Entry(id);
    if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
    // A streamed entry goes to its slot or fallback image while streaming is on and is loaded
    // whole from its file while it is off. An entry without a file can only come from the main
    // atlas set. An async entry gives null until its read is done and so shows the error texture
    // meanwhile.
    Gfx::BaseTexture* candidate = e.dynamic && s_instance->dtmEnabled ? s_instance->m_dtm->GetTexture(id)
                                  : e.fileName.empty()                 ? s_instance->m_main->GetTexture(id)
                                                                       : table.GetTexture(id);
    if (candidate) return candidate;
  }
  return table.GetTexture(s_instance->GetErrorId());
}

void TextureManager::LoadTextureInfo(int32_t id) {
  if (s_instance && id != -1) s_instance->m_table->LoadTextureInfo(id);
}

QTK::Point TextureManager::GetTextureSize(int32_t id) {
  if (!s_instance || id == -1) return QTK::Point();
  CTextureLowLevel& table = *s_instance->m_table;
  TextureEntry& e = table.Entry(id);
  if (e.fileName.empty()) return GetAtlasTextureSize(id);
  if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
  return e.size;
}

const float* TextureManager::GetTextureRemap(int32_t id) {
  if (!s_instance || id == -1) return kFullRemap;
  CTextureLowLevel& table = *s_instance->m_table;
  TextureEntry& e = table.Entry(id);
  if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
  // The source is chosen as in GetD3DTexture, so that the rectangle belongs to the texture bound
  // with it; a change to one needs the same change in the other.
  if (e.dynamic && s_instance->dtmEnabled) return s_instance->m_dtm->GetRemap(id);
  return e.fileName.empty() ? s_instance->m_main->GetRemap(id) : kFullRemap;
}

std::string TextureManager::GetTextureName(int32_t id) {
  if (!s_instance || id == -1) return std::string();
  return s_instance->m_table->Entry(id).name;
}

void TextureManager::UnloadTexture(int32_t id) {
  if (!s_instance || id == -1) return;
  if (s_instance->dtmEnabled && s_instance->m_table->Entry(id).dynamic) {
    s_instance->m_dtm->Unload(id);
    return;
  }
  s_instance->m_table->ReleaseTexture(id);
}

void TextureManager::UnloadTextureByName(const char* fileName) {
  // An unknown file name gives -1, which UnloadTexture ignores.
  if (fileName && *fileName) UnloadTexture(FindTexture(fileName));
}

void TextureManager::RequestTexture(int32_t id, float priority) {
  if (!s_instance || id == -1) return;
  CTextureLowLevel& table = *s_instance->m_table;
  TextureEntry& e = table.Entry(id);
  if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
  if (e.dynamic) s_instance->m_dtm->Request(id, priority);
}

void TextureManager::EnableDTM(bool on) {
  if (!s_instance || on == s_instance->dtmEnabled) return;
  CDynamicTextureManager& dtm = *s_instance->m_dtm;
  if (on) {
    // Switching reuses the lost-device handling; 2 is the pass the streaming manager registers
    // for.
    dtm.OnDeviceReset(2);
  } else {
    // The running reads are released first, so none still has a slot texture as its destination
    // when OnDeviceLost lets the textures go.
    dtm.Flush();
    dtm.OnDeviceLost();
  }
  s_instance->dtmEnabled = on;
}

bool TextureManager::IsDTMEnabled() { return s_instance && s_instance->dtmEnabled; }

void TextureManager::LoadAtlases() {
  // Cleared even when there is no manager to rebuild.
  Var::TextureSet.changed = false;
  if (!s_instance) return;
  s_instance->m_main->Reload("Textures/" + Var::TextureSet.Get() + "/", TextureKind::Static);
  if (s_instance->dtmEnabled) {
    s_instance->m_fallback->Reload("Textures/Fallback/", TextureKind::Dynamic);
    // Load rather than Reload, which would clear the records just read from the parent folder.
    s_instance->m_fallback->Load("Textures/Fallback/Terrain/", TextureKind::Dynamic);
  }
}

void TextureManager::ReleaseAllTextures() {
  if (!s_instance) return;
  CTextureLowLevel& table = *s_instance->m_table;
  for (int32_t id = 0; id < table.GetCount(); ++id) table.ReleaseTexture(id);
}

QTK::Point TextureManager::GetAtlasTextureSize(int32_t id) {
  if (!s_instance || id == -1) return QTK::Point();
  CTextureLowLevel& table = *s_instance->m_table;
  TextureEntry& e = table.Entry(id);
  if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
  // A size that differs from a default Point came from the file or from an earlier call and is
  // returned as it is.
  if (e.size.x != 0 || e.size.y != 0 || e.size.z != QTK::Point().z) return e.size;
  const AtlasRecord* record = s_instance->m_main->Find(id);
  if (!record) return QTK::Point();
  TextureEntry& atlas = table.Entry(record->atlasId);
  if (!atlas.infoLoaded && !atlas.async) table.LoadTextureInfo(record->atlasId);
  const float* r = record->remap;
  // The rectangle's share of the atlas, cut to whole texels: {0, 0, 0.5, 0.25} in a 1024 x 512
  // atlas gives 512 x 128.
  QTK::Point size(int32_t((r[2] - r[0]) * float(atlas.size.x)), int32_t((r[3] - r[1]) * float(atlas.size.y)),
                  atlas.size.z);
  table.Entry(id).size = size;
  return size;
}

void TextureManager::Update() {
  if (!s_instance) return;
  // Runs ahead of the polling, so reads it starts are polled in the same call; a texture finished
  // there is noticed by the prefetch on the next one.
  UpdateSkyboxPrefetch();
  s_instance->m_table->PollReads();
  if (s_instance->dtmEnabled) s_instance->m_dtm->ResetRequests();
}

void TextureManager::UpdateDTM() {
  if (s_instance) s_instance->m_dtm->Update();
}

void TextureManager::DrawDTMDebugInfo(const QTK::Box& box, uint32_t size) {
  if (s_instance) s_instance->m_dtm->DrawDebugInfo(box, size);
}

void TextureManager::UpdateSkyboxPrefetch() {
  if (!s_instance) return;
  CTextureLowLevel& table = *s_instance->m_table;
  if (g_skyboxInProgress) {
    bool done = true;
    for (const char* suffix : kSkyboxSuffixes) {
      const int32_t id = GetTextureIdIfExists((g_skyboxName + suffix).c_str(), TextureKind::Async);
      // A suffix without a file is passed over, so a sky that has no ".water.tga" does not wait
      // for it.
      if (id == -1) continue;
      TextureEntry& e = table.Entry(id);
      if (!e.infoLoaded && !e.async) table.LoadTextureInfo(id);
      done = done && e.texture != nullptr;
    }
    if (done) {
      g_skyboxInProgress = false;
      // Lowered last: from here on a script may overwrite g_skyboxName, so the name must not be
      // used after this.
      g_skyboxPending.fetch_sub(1);
    }
  } else if (g_skyboxPending.load() != 0) {
    // This call only starts the reads; later calls check whether the textures have arrived.
    for (const char* suffix : kSkyboxSuffixes)
      GetTextureIdIfExists((g_skyboxName + suffix).c_str(), TextureKind::Async);
    g_skyboxInProgress = true;
  }
}

bool PrefetchSkybox(const char* name) {
  if (g_skyboxPending.load() != 0) return false;
  g_skyboxName = name ? name : "";
  // Raised after the name is written, so a main thread that sees a counter other than 0 also sees
  // the complete name.
  g_skyboxPending.fetch_add(1);
  return true;
}

bool IsSkyboxFetched() { return g_skyboxPending.load() == 0; }

std::string GetSkyboxPrefetchName() { return g_skyboxName; }

}  // namespace VNX
