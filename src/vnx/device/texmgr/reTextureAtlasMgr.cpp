/*
 * Turns a folder's "index.xml" into records that tie a texture id to a rectangle in an atlas
 * texture, and answers lookups from them. Load runs a parser that hands each element to a
 * CAtlasReader: a "texture" element selects a record, and a "normal" or "low" element after it
 * fills that record. The lookups all go through Find, so an id beyond the array and an id without
 * an atlas get the same answer.
 */
#include "vnx/device/texmgr/reTextureAtlasMgr.h"

#include <cstdio>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"

namespace VNX {

const float kFullRemap[4] = {0.0f, 0.0f, 1.0f, 1.0f};

const AtlasRecord* TextureAtlasMgr::Find(int32_t id) const {
  // The array reaches up to the highest id named in an index; the ids skipped on the way hold
  // default entries with atlasId -1 and count as absent.
  if (id < 0 || size_t(id) >= m_records.size() || m_records[size_t(id)].atlasId == -1) return nullptr;
  return &m_records[size_t(id)];
}

const float* TextureAtlasMgr::GetRemap(int32_t id) const {
  const AtlasRecord* r = Find(id);
  return r ? r->remap : kFullRemap;
}

Gfx::BaseTexture* TextureAtlasMgr::GetTexture(int32_t id) const {
  const AtlasRecord* r = Find(id);
  return r ? m_table->GetTexture(r->atlasId) : nullptr;
}

void TextureAtlasMgr::Load(const std::string& folder, TextureKind kind) {
  const std::string path = folder + "index.xml";
  if (!QTK::FS::Exists(path.c_str())) return;
  // Declared outside the try so the handler can ask it for the error position; it is still null
  // when opening the file throws.
  QTK::RCPtr<QTK::IXmlParser> parser;
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
    parser = QTK::CreateXmlParser();
    CAtlasReader reader(folder, this, m_table, kind);
    parser->Parse(block, &reader);
  } catch (const QTK::XML::ExXmlException&) {
    if (QTK::g_dcDebug.enabled) {
      QTK::Debug::SetLogSite(__FILE__, __LINE__);
      const char* text = parser ? parser->GetErrorString() : nullptr;
      QTK::Debug::LogError(QTK::g_dcDebug, "Error parsing xml file: %s (%d : %d) - %s", path.c_str(),
                           parser ? parser->GetErrorLine() : -1, parser ? parser->GetErrorColumn() : -1,
                           text ? text : "");
    }
  } catch (const QTK::Exception& e) {
    if (QTK::g_dcDebug.enabled) {
      QTK::Debug::SetLogSite(__FILE__, __LINE__);
      QTK::Debug::LogError(QTK::g_dcDebug, "Error processing xml file: %s file: %s line: %d", path.c_str(),
                           e.GetFile() ? e.GetFile() : "", e.GetLine());
    }
  }
}

void CAtlasReader::ReadElement(QTK::IXmlElement* element) {
  static const QTK::StringId kTexture("texture"), kNormal("normal"), kLow("low"), kName("name"), kAtlas("atlas"),
      kRemap("remap");
  QTK::StringId id;
  element->GetNameId(id);
  if (id == kTexture) {
    const char* name = element->GetAttribute(kName);
    if (!name) return;
    const int32_t textureId = m_table->GetId(name, m_kind);
    std::vector<AtlasRecord>& records = m_set->Records();
    // Id 7 needs 8 records. Growing may move the array, so a pointer from Find or GetRemap must
    // not be held across a Load.
    if (records.size() < size_t(textureId) + 1) records.resize(size_t(textureId) + 1);
    m_current = textureId;
  } else if (id == kNormal || id == kLow) {
    const char* atlas = element->GetAttribute(kAtlas);
    const char* remap = element->GetAttribute(kRemap);
    if (m_current < 0 || !atlas || !remap) return;
    const int32_t atlasId = m_table->GetId((m_folder + atlas).c_str(), m_kind);
    // Registering the atlas may not grow the records, so the index stays valid.
    AtlasRecord& record = m_set->Records()[size_t(m_current)];
    record.atlasId = atlasId;
    // Fields the text does not supply keep their values.
    std::sscanf(remap, "%f,%f;%f,%f", &record.remap[0], &record.remap[1], &record.remap[2], &record.remap[3]);
  }
}

}  // namespace VNX
