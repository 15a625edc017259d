/*
 * Reads a material file by taking the parser's elements one at a time and writing each into the
 * description that is current. ReadFile sets up the folder and clears the current description;
 * ReadElement then moves it forward at each Material element and passes textures and properties to
 * their readers. Both are file-wide state, so only one file can be read at a time. Values a file
 * does not give keep the defaults of the description.
 */
#include "vnx/material/reMaterialPersist.h"

#include <cstring>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/reRegistrations.h"

namespace VNX {

namespace {

// Indexes into the interned vocabulary of material files.
enum NameIndex {
  // Each value is a position in Names::kMaterialNames, so the two lists must keep the same order.
  nMaterial, nMaterials, nName, nDiffuseMap, nNormalMap, nCMaskMap, nAmbientOcclusionMap, nSIMap,
  nColorizationMap, nTwoSided, nTexScrollTime, nOpacity, nViewDependentOpacity, nSelfIllum, nGrassWind,
  nTreeWind, nNumInstances, nTerrainShaded, nCastShadow, nReceiveShadow, nWater, nAlphaBlend, nDepthWrite,
  nAlphaTest, nUOffset, nVOffset, nUSize, nVSize, nProperty, nShaderShadow, nShaderNoShadow, nDtmDisable,
  nCompression, nmc, nEnvMapped
};

const QTK::StringId& Id(int index) { return Names::kMaterialNames[index]; }

// The description elements are written into (none before a file's first
// Material element) and the folder of the file being read, with its '/'.
MaterialPersist* g_current = nullptr;
std::string g_folder;

// The format has to hold exactly one %s, which receives the tag.
void ReportMissingName(const char* format, const char* tag) {
  if (!QTK::g_dcDebug.enabled) return;
  QTK::Debug::SetLogSite("VNX/reMaterialPersist", __LINE__);
  QTK::Debug::PrintError(&QTK::g_dcDebug, format, tag);
}

// The texture elements and the slot each one fills.
struct TextureElement {
  // An index into the name list, not an interned id; Id() makes the conversion.
  int name;
  int slot;
};
constexpr TextureElement kTextureElements[] = {
    {nDiffuseMap, kSlotDiffuse},         {nNormalMap, kSlotNormal}, {nCMaskMap, kSlotColorMask},
    {nAmbientOcclusionMap, kSlotAmbientOcclusion}, {nSIMap, kSlotSelfIllum}, {nColorizationMap, kSlotColorization},
};

}  // namespace

MaterialPersist::MaterialPersist() = default;

// On failure the root may already be partly filled, so callers should use it only after true.
bool MaterialPersist::ReadFile(const char* path, MaterialPersist& root) {
  if (!path || !QTK::FS::Exists(path)) return false;
  bool ok = true;
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead);
    QTK::RCPtr<QTK::IXmlParser> parser = QTK::CreateXmlParser();
    const char* slash = std::strrchr(path, '/');
    // For "a/b/c.xml" the folder is "a/b/"; a path without a slash gives "/".
    g_folder = slash ? std::string(path, size_t(slash - path)) + "/" : "/";
    // Has to be null before parsing, so that the first Material element claims the root instead of
    // becoming a sub-description.
    g_current = nullptr;
    parser->Parse(block, &root);
  } catch (...) {
    // An exception from opening or parsing ends here and becomes a plain false.
    ok = false;
  }
  // Nothing may write into the description once its file is read.
  g_current = nullptr;
  return ok;
}

void MaterialPersist::ReadElement(QTK::IXmlElement* element) {
  QTK::StringId name;
  element->GetNameId(name);
  if (name == Id(nMaterial)) {
    if (!g_current) {
      // The first Material element describes the object the parser reports to, which is the root.
      g_current = this;
    } else {
      // Later ones join the root's list even when nested deeper, so the list is one level deep.
      // The descriptions are held by pointer and do not move when the vector grows, which keeps
      // g_current valid.
      subMaterials.push_back(std::make_unique<MaterialPersist>());
      g_current = subMaterials.back().get();
    }
    return;
  }
  // Closing a Material element does not bring the previous one back: a Property that follows a
  // nested Material goes to the nested one.
  MaterialPersist* d = g_current;
  if (!d) return;
  for (const TextureElement& t : kTextureElements) {
    if (name == Id(t.name)) {
      d->ReadTexture(element, t.name, t.slot);
      return;
    }
  }
  if (name == Id(nProperty)) {
    d->ReadProperty(element);
  } else if (name == Id(nShaderShadow)) {
    const char* value = element->GetAttribute(Id(nName));
    if (!value) {
      ReportMissingName("Missing 'Name' attribute in the <'%s'> tag!", "ShaderShadow");
      return;
    }
    // The define is joined to the name here, so the stored text is already a key and not a bare
    // effect name.
    d->shadowShaderName = std::string(value) + "|INSHADOWRANGE";
  } else if (name == Id(nShaderNoShadow)) {
    const char* value = element->GetAttribute(Id(nName));
    if (!value) {
      ReportMissingName("Missing 'Name' attribute in the <'%s'> tab!", "ShaderNoShadow");
      return;
    }
    d->shaderName = value;
  }
}

void MaterialPersist::ReadTexture(QTK::IXmlElement* element, int nameIndex, int slot) {
  const char* value = element->GetAttribute(Id(nName));
  if (!value) {
    ReportMissingName("Missing 'Name' attribute in the <'%s'> tag!", Id(nameIndex).c_str());
    // A missing name empties the slot, which later gives texture id -1; the coordinate set below
    // is still read.
    textureNames[slot].clear();
  } else if (value[0] == '/') {
    // A leading slash means the name does not depend on the file's folder: "/tex/a.dds" becomes
    // "tex/a.dds", while "a.dds" in a file under "maps/" becomes "maps/a.dds".
    textureNames[slot] = value + 1;
  } else {
    textureNames[slot] = g_folder + value;
  }
  if (element->GetAttribute(Id(nmc))) {
    const QTK::i32 set = element->GetAttributeInt(Id(nmc));
    // Limited to 0 or 1, so "3" gives 1. Without the attribute the slot keeps its default, which
    // is 1 for ambient occlusion and 0 elsewhere.
    mc[slot] = set < 0 ? 0 : set > 1 ? 1 : set;
  }
}

void MaterialPersist::ReadProperty(QTK::IXmlElement* element) {
  // An absent attribute leaves the field alone, so several Property elements add up and the last
  // value given wins.
  auto readInt = [element](int index, QTK::i32& field) {
    if (element->GetAttribute(Id(index))) field = element->GetAttributeInt(Id(index));
  };
  auto readFloat = [element](int index, float& field) {
    if (element->GetAttribute(Id(index))) field = element->GetAttributeFloat(Id(index));
  };
  readInt(nTwoSided, TwoSided);
  readInt(nTexScrollTime, TexScrollTime);
  readInt(nOpacity, Opacity);
  readInt(nSelfIllum, SelfIllum);
  readInt(nGrassWind, GrassWind);
  readInt(nTreeWind, TreeWind);
  readInt(nNumInstances, NumInstances);
  readInt(nTerrainShaded, TerrainShaded);
  readInt(nCastShadow, CastShadow);
  readInt(nReceiveShadow, ReceiveShadow);
  readInt(nWater, Water);
  if (const char* blend = element->GetAttribute(Id(nAlphaBlend))) {
    static const char* const kModes[] = {"Blend", "Additive", "Premultiplied", "2pass"};
    // The match is exact, including case, and an unknown word means no blending. The position plus
    // one is the MaterialBlend value, so "Premultiplied" at 2 gives 3; the list must follow that
    // enum.
    blendMode = 0;
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(blend, kModes[i]) == 0) blendMode = i + 1;
  }
  readInt(nAlphaTest, AlphaTest);
  readInt(nDepthWrite, DepthWrite);
  readInt(nViewDependentOpacity, ViewDependentOpacity);
  readFloat(nUOffset, UOffset);
  readFloat(nVOffset, VOffset);
  readFloat(nUSize, USize);
  readFloat(nVSize, VSize);
  if (element->GetAttribute(Id(nDtmDisable))) DtmDisable = element->GetAttributeInt(Id(nDtmDisable)) != 0;
  if (const char* compression = element->GetAttribute(Id(nCompression))) {
    static const char* const kKinds[] = {"default", "argb", "dxt3"};
    // Here the position itself is the value: "dxt3" gives 2, and an unknown word counts as
    // "default". Any value but 0 also turns streaming off in Material::InitFromDescription.
    Compression = 0;
    for (int i = 0; i < 3; ++i)
      if (std::strcmp(compression, kKinds[i]) == 0) Compression = i;
  }
  readInt(nEnvMapped, EnvMapped);
}

}  // namespace VNX
