/*
 * Keeps the table of named shadow bias sets and gives object classes the index of the set they
 * name. Init reads the names from Lua, moves the default and terrain sets to indices 0 and 1, and
 * only then hands out indices, since entities store a position and not a name. Reload fills in the
 * values without changing that order, and UpdateFaceModes derives the cull modes in use from the
 * configured ones, so the two vectors must stay aligned by index.
 */
#include "vnx/shadow/reShadowBias.h"

#include <strings.h>

#include "qtk/sys/log/crDebug.h"
#include "vnx/device/param/reRenderParams.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/table/luaTableReader.h"
#include "zmb/obj/obEntity.h"

namespace VNX {

using QTK::i32;

namespace {

constexpr i32 kCullNone = 1, kCullCW = 2, kCullCCW = 3;

// The last set of that name (ignoring case), -1 when none.
i32 FindLast(const std::vector<ShadowBiasRecord>& records, const char* name) {
  for (i32 i = static_cast<i32>(records.size()) - 1; i >= 0; --i)
    if (strcasecmp(records[static_cast<size_t>(i)].name.c_str(), name) == 0) return i;
  return -1;
}

// The word names the faces that stay drawn, so the other winding is culled: with Direct3D's
// clockwise front faces, "back" culls clockwise (2) and "front" counter-clockwise (3). An unknown
// word culls nothing.
i32 FaceMode(const std::string& faces) {
  if (strcasecmp(faces.c_str(), "all") == 0) return kCullNone;
  if (strcasecmp(faces.c_str(), "back") == 0) return kCullCW;
  if (strcasecmp(faces.c_str(), "front") == 0) return kCullCCW;
  return kCullNone;
}

ShadowBiasRecord MakeRecord(const char* name, float sssb, float ssrb) {
  ShadowBiasRecord r;
  r.name = name;
  r.sssb = sssb;
  r.ssrb = ssrb;
  return r;
}

}  // namespace

ShadowBias* CreateShadowBias() { return new ShadowBias(); }

void SB_ClassEnum::Visit(const QTK::StringId& className) { m_table.AssignClass(className); }

void ShadowBias::SetDefaults() {
  m_records = {MakeRecord("Default", 0.0f, 0.0f), MakeRecord("Terrain", 0.75f, 0.01f)};
  m_faceModes = {kCullCCW, kCullCW};
}

void ShadowBias::Init() {
  m_records.clear();
  m_faceModes.clear();
  m_fromScripts = false;
  QTK::RCPtr<ZMB::CTableEnum> sets = ZMB::CreateTableEnum("ShadowBias");
  for (; sets && sets->HasEntry(); sets->Next()) {
    ShadowBiasRecord r;
    r.name = sets->GetKey();
    m_records.push_back(r);
    // All modes are equal at this point, so the swaps below can move records without moving their
    // modes; Reload stores the configured ones.
    m_faceModes.push_back(kCullNone);
  }
  sets = nullptr;
  if (m_records.empty()) {
    QTK::Debug::PrintError(&QTK::g_dcDebug,
                  "ShadowBias::Init() failed to initialize - using default settings! See reShadowBias for more info!");
    SetDefaults();
    return;
  }
  // The default set goes first and the terrain set second; without either
  // the scripts' sets are dropped for the built-in ones.
  const i32 def = FindLast(m_records, "default");
  if (def < 0) {
    SetDefaults();
  } else {
    if (def != kDefaultSet) std::swap(m_records[static_cast<size_t>(def)], m_records[kDefaultSet]);
    // Looked up only now because the first swap may have moved it: with the order Terrain,
    // Default, def is 1, the swap leaves Terrain at 1, and no second swap follows. Two different
    // names were found, so index 1 exists.
    const i32 terrain = FindLast(m_records, "terrain");
    if (terrain < 0) SetDefaults();
    else if (terrain != kTerrainSet) std::swap(m_records[static_cast<size_t>(terrain)], m_records[kTerrainSet]);
  }
  m_fromScripts = true;
  AssignClasses();
}

void ShadowBias::AssignClasses() {
  if (!m_fromScripts) return;
  if (ZMB::IClassManager* classes = ZMB::GetClassManager()) {
    SB_ClassEnum visitor(*this);
    classes->EnumClasses(visitor);
  }
}

void ShadowBias::Reload() {
  for (size_t i = 0; i < m_records.size(); ++i) {
    ShadowBiasRecord& r = m_records[i];
    const char* n = r.name.c_str();
    // The key becomes part of Lua source text, so it must be a name Lua accepts after a dot.
    r.ssdb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.ssdb", n);
    r.sssb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.sssb", n);
    r.ssrb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.ssrb", n);
    r.tsdb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.tsdb", n);
    r.tssb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.tssb", n);
    r.tsrb = ZMB::LuaEval<float>(0.0f, "return ShadowBias.%s.tsrb", n);
    const i32 mode = FaceMode(ZMB::LuaEval<std::string>("", "return ShadowBias.%s.faces", n));
    if (i < m_faceModes.size()) m_faceModes[i] = mode;
    r.faces = mode;
  }
}

void ShadowBias::UpdateFaceModes(const RenderParams& block) {
  const bool mirrored = block.GetLightCullMode() == static_cast<QTK::u32>(kCullCCW);
  for (size_t i = 0; i < m_records.size() && i < m_faceModes.size(); ++i) {
    if (static_cast<i32>(i) == kTerrainSet || m_faceModes[i] == kCullNone) continue;
    i32 mode = m_faceModes[i];
    // Starting from the configured mode keeps repeated calls from flipping back and forth: "back"
    // (2) gives 3 on every call while the block's mode is 3, and 2 otherwise.
    if (mirrored) mode = mode == kCullCW ? kCullCCW : kCullCW;
    m_records[i].faces = mode;
  }
}

const ShadowBiasRecord& ShadowBias::Get(i32 index) const {
  static const ShadowBiasRecord none;
  if (m_records.empty()) return none;
  if (index < 0 || index >= GetCount()) index = kDefaultSet;
  return m_records[static_cast<size_t>(index)];
}

void ShadowBias::AssignClass(const QTK::StringId& className) {
  ZMB::ClassInfo* info = ZMB::GetClassInfo(className);
  if (!info || !info->entity) return;
  // Stored first, so that the returns below leave a valid index even if the table was longer when
  // the class last got one.
  info->entity->SetShadowBias(kDefaultSet);
  if (info->ShadowBias.empty()) return;
  const i32 found = FindLast(m_records, info->ShadowBias.c_str());
  if (found >= 0) {
    info->entity->SetShadowBias(found);
    return;
  }
  QTK::Debug::PrintError(&QTK::g_dcDebug, "ShadowBias::Init() - class '%s' refered to not specified shadow bias '%s'!",
                className.c_str(), info->ShadowBias.c_str());
}

}  // namespace VNX
