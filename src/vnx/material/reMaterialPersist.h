// The reader of material files and the description of one material as read
// from one: texture names with their coordinate sets, switches, opacity, the
// uv transform, the instance count and the base effect. A file's further
// Material elements become sub-descriptions. Elements are handled in document
// order whatever their nesting; unknown elements and attributes are ignored.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "qtk/sys/xml/dtXMLParser.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

// Texture slots of a material, in slot order.
enum MaterialSlot {
  kSlotDiffuse, kSlotNormal, kSlotColorMask, kSlotColorization, kSlotAmbientOcclusion, kSlotSelfIllum,
  kMaterialSlots
};

class MaterialPersist : public QTK::IXmlReader {
 public:
  MaterialPersist();
  virtual ~MaterialPersist() = default;
  MaterialPersist(const MaterialPersist&) = delete;
  MaterialPersist& operator=(const MaterialPersist&) = delete;

  // Reads a material file into `root`; false when the file is missing or does
  // not parse (nothing is logged for either).
  static bool ReadFile(const char* path, MaterialPersist& root);

  void ReadElement(QTK::IXmlElement* element) override;
  void EndRead(QTK::IXmlElement*) override {}

  // Slot order: DiffuseMap, NormalMap, CMaskMap, ColorizationMap,
  // AmbientOcclusionMap, SIMap.
  std::string textureNames[kMaterialSlots];
  QTK::i32 mc[kMaterialSlots] = {0, 0, 0, 0, 1, 0};
  std::string shadowShaderName, shaderName;
  QTK::i32 TwoSided = 0, Opacity = 100, ViewDependentOpacity = 0, SelfIllum = 0, GrassWind = 0, TreeWind = 0,
           NumInstances = 1, TerrainShaded = 0, CastShadow = 0, ReceiveShadow = 0, Water = 0, AlphaTest = 1,
           DepthWrite = 1, EnvMapped = 0;
  float UOffset = 0.0f, VOffset = 0.0f, USize = 1.0f, VSize = 1.0f;
  QTK::i32 blendMode = 0, TexScrollTime = 0;
  bool DtmDisable = false;
  QTK::i32 Compression = 0;  // 0 "default", 1 "argb", 2 "dxt3"
  std::vector<std::unique_ptr<MaterialPersist>> subMaterials;

 private:
  void ReadTexture(QTK::IXmlElement* element, int nameIndex, int slot);
  void ReadProperty(QTK::IXmlElement* element);
};

}  // namespace VNX
