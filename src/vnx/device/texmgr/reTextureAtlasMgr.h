// Atlas sets: for texture ids without a file of their own, which rectangle of
// which atlas texture shows them, read from a folder's "index.xml":
//   <texture name="ui/a.tga"><normal atlas="atlas0.dds" remap="0,0;0.5,0.25"/></texture>
// The texture name is registered as written, the atlas name below the folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qtk/sys/xml/dtXMLParser.h"
#include "vnx/device/texmgr/reTexture_ll.h"

namespace VNX {

struct AtlasRecord {
  int32_t atlasId = -1;                    // -1: the id has no record in the set
  float remap[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1 inside the atlas
};

class TextureAtlasMgr {
 public:
  explicit TextureAtlasMgr(CTextureLowLevel* table) : m_table(table) {}
  virtual ~TextureAtlasMgr() = default;

  // Reads the folder's (ending in '/') "index.xml" into the set, adding to the
  // records there; a missing file adds nothing, a broken one keeps what was read
  // before the error (logged in "Debug").
  void Load(const std::string& folder, TextureKind kind);
  void Clear() { m_records.clear(); }
  void Reload(const std::string& folder, TextureKind kind) {
    Clear();
    Load(folder, kind);
  }
  // The record's rectangle, or the shared {0, 0, 1, 1} when the id has none.
  const float* GetRemap(int32_t id) const;
  // The atlas texture of the id's record (made on first use), or null.
  Gfx::BaseTexture* GetTexture(int32_t id) const;
  // The record of the id when it has one with an atlas, else null.
  const AtlasRecord* Find(int32_t id) const;

  std::vector<AtlasRecord>& Records() { return m_records; }
  CTextureLowLevel* GetTable() const { return m_table; }

 private:
  std::vector<AtlasRecord> m_records;  // indexed by texture id
  CTextureLowLevel* m_table;
};

// The reader of one "index.xml".
class CAtlasReader : public QTK::IXmlReader {
 public:
  CAtlasReader(std::string folder, TextureAtlasMgr* set, CTextureLowLevel* table, TextureKind kind)
      : m_folder(std::move(folder)), m_set(set), m_table(table), m_kind(kind) {}
  void ReadElement(QTK::IXmlElement* element) override;
  void EndRead(QTK::IXmlElement*) override {}

 private:
  int32_t m_current = -1;  // index of the record the last "texture" element selected
  std::string m_folder;
  TextureAtlasMgr* m_set;
  CTextureLowLevel* m_table;
  TextureKind m_kind;
};

// The rectangle of a texture of its own.
extern const float kFullRemap[4];

}  // namespace VNX
