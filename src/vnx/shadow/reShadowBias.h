// The shadow bias table: named sets of depth-bias values that the scripts
// define in the Lua table "ShadowBias" ("ssdb", "sssb", "ssrb", the same
// three for the alternative settings, "tsdb", "tssb", "tsrb", and "faces"),
// one of which every object class names through its "ShadowBias" property.
// Set 0 is the default set, set 1 the terrain set.
//
// The engine makes the table at start-up, fills it with Init and Reload under
// the global Lua lock, and refreshes the face modes at the start of every
// scene build; Get and the face modes are read without locks during the
// scene build and drawing (on the build thread, which with "vnx.RenderMT"
// is the game-logic thread), so Reload and UpdateFaceModes run only there or
// while no frame is being built.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/class/luaClassManager.h"

namespace VNX {

class RenderParams;

// One named set. faces is the Direct3D cull mode used when drawing into the
// shadow map: 1 none, 2 clockwise, 3 counter-clockwise.
struct ShadowBiasRecord {
  std::string name;
  float sssb = 0.0f;
  float ssdb = 0.0f;
  float ssrb = 0.0f;
  float tssb = 0.0f;
  float tsdb = 0.0f;
  float tsrb = 0.0f;
  QTK::i32 faces = 1;
};

class IShadowBias {
 public:
  virtual ~IShadowBias() = default;
  // Reads the sets from the scripts and gives every object class its set.
  virtual void Init() = 0;
  // Reads the values and the faces of every set again.
  virtual void Reload() = 0;
  // The configured face modes into the sets, for a block's shadow cull mode.
  virtual void UpdateFaceModes(const RenderParams& block) = 0;
  // The set at index; below 0 or past the last: set 0.
  virtual const ShadowBiasRecord& Get(QTK::i32 index) const = 0;
};

class ShadowBias : public IShadowBias {
 public:
  static constexpr QTK::i32 kDefaultSet = 0;
  static constexpr QTK::i32 kTerrainSet = 1;

  ShadowBias() = default;
  ~ShadowBias() override = default;

  void Init() override;
  void Reload() override;
  void UpdateFaceModes(const RenderParams& block) override;
  const ShadowBiasRecord& Get(QTK::i32 index) const override;
  // Stores in the class's entity the index of the set its "ShadowBias"
  // property names (0 when it names none or an unknown one, logged).
  void AssignClass(const QTK::StringId& className);
  // Lets the class manager hand every object class to AssignClass, when one
  // exists and the last Init read the sets from the scripts. Init does it;
  // the engine does it again once the classes are defined, since its Init
  // runs before the scripts define them.
  void AssignClasses();
  // The two built-in sets only: "Default" and "Terrain".
  void SetDefaults();

  QTK::i32 GetCount() const { return static_cast<QTK::i32>(m_records.size()); }
  const std::vector<ShadowBiasRecord>& GetRecords() const { return m_records; }
  const std::vector<QTK::i32>& GetFaceModes() const { return m_faceModes; }

 private:
  std::vector<ShadowBiasRecord> m_records;
  std::vector<QTK::i32> m_faceModes;  // one per record, in the same order
  bool m_fromScripts = false;          // the last Init found the scripts' table
};

// Hands every class the class manager visits to the table's AssignClass.
class SB_ClassEnum : public ZMB::IClassEnum {
 public:
  explicit SB_ClassEnum(ShadowBias& table) : m_table(table) {}
  void Visit(const QTK::StringId& className) override;

 private:
  ShadowBias& m_table;
};

// A new, empty table.
ShadowBias* CreateShadowBias();

// The engine's table (null while there is none); set at engine start-up
// before any frame is built and cleared at shutdown.
inline IShadowBias* g_ShadowBias = nullptr;

}  // namespace VNX
