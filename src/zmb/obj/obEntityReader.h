// The entity description format (".ent.xml" files): finding and registering
// the files of a folder tree by entity name, the forgiving reader that fills a
// description from one file, and the per-kind surface hash.
//
// The reader keeps no element stack. Four context flags and the last record of
// each list decide where an element goes: inside a state element the state's
// description, otherwise the entity-level (base) description; inside a
// mesh_description element that description; inside a lod of a mesh
// description that lod. Unknown elements and attributes are ignored, and
// nothing checks how elements nest.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "zmb/obj/obEntity.h"

namespace ZMB {

class EntityManager;

class EntityPersist : public QTK::IXmlReader {
 public:
  // Groups a state gives itself, so that they override its mesh description.
  enum Given : QTK::u32 {
    kGivenMesh = 0x1,
    kGivenNoShadow = 0x4,
    kGivenSphere = 0x8,
    kGivenBox = 0x10,
    kGivenSpots = 0x20,
  };

  struct Material {
    std::string m_strId;
    std::string m_strFile;
  };

  struct Lod {
    QTK::i32 m_nIdx = 0;
    std::string m_strMesh;
    std::vector<Material> m_materials;
    QTK::i32 m_nDistance = 0;
  };

  struct Spot {
    std::string m_strName;
    std::string m_strBone;
    QTK::i32 m_ptPos[3] = {0, 0, 0};
    QTK::i32 m_nAngle = 0;
    float m_rot[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // axis x, y, z and angle in degrees
    QTK::i32 m_nScale = 100;
  };

  struct Surface {
    std::vector<QTK::Point> m_points;
    QTK::i32 m_nKind = 0;
    std::string m_strText;  // a terrain type for kind 0, a number for kind 9
  };

  struct CollisionSphere {
    QTK::i32 x = 0, y = 0, z = QTK::kNoHeight, radius = 0;
  };

  // Centre, then three edge vectors.
  struct CollisionBox {
    QTK::i32 values[12] = {0, 0, QTK::kNoHeight, 0, 0, QTK::kNoHeight, 0, 0, QTK::kNoHeight, 0, 0, QTK::kNoHeight};
  };

  struct State {
    std::string m_strName;
    std::string m_strMeshRef;
    std::string m_strMesh;
    std::string m_strAnim;
    std::vector<Material> m_materials;
    bool m_bNoShadow = false;
    bool m_bTerrainDecal = false;
    QTK::i32 m_nStepLength = 0;
    QTK::i32 m_ptStep[3] = {0, 0, 0};
    QTK::i32 m_tDuration = 0;
    QTK::i32 m_tActionMoment = -1;
    QTK::i32 m_ptSphereCentre[3] = {0, 0, 0};
    QTK::i32 m_nSphereRadius = 0;
    QTK::i32 m_ptBoxMin[3] = {0, 0, 0};
    QTK::i32 m_ptBoxMax[3] = {0, 0, 0};
    QTK::i32 m_nDecalWidth = 0;
    QTK::i32 m_nDecalHeight = 0;
    std::vector<Lod> m_lods;
    std::vector<Spot> m_spots;
    std::vector<Surface> m_surfaces;
    QTK::u32 m_nGiven = 0;
  };

  struct MeshDescription {
    std::string m_strId;
    std::string m_strMesh;
    std::vector<Material> m_materials;
    bool m_bNoShadow = false;
    QTK::i32 m_ptSphereCentre[3] = {0, 0, 0};
    QTK::i32 m_nSphereRadius = 0;
    QTK::i32 m_ptBoxMin[3] = {0, 0, 0};
    QTK::i32 m_ptBoxMax[3] = {0, 0, 0};
    std::vector<Lod> m_lods;
    std::vector<Spot> m_spots;
    std::vector<Surface> m_surfaces;
    std::vector<CollisionSphere> m_collisionSpheres;
    std::vector<CollisionBox> m_collisionBoxes;
  };

  struct Inherit {
    std::string m_strEntity;
    std::string m_strMeshRef;
  };

  EntityPersist() = default;

  // Reads the file into this description, adding to what it holds. False when
  // the file does not exist (nothing changes) or the parse fails (what was read
  // before the error stays).
  bool Load(const char* path);

  void ReadElement(QTK::IXmlElement* element) override;
  void EndRead(QTK::IXmlElement* element) override;

  std::string m_strPath;
  State m_base;
  std::vector<State> m_states;
  std::vector<MeshDescription> m_meshDescriptions;
  std::vector<Inherit> m_inherits;
  bool m_bInState = false;
  bool m_bInMeshDescription = false;
  bool m_bInSurface = false;
  bool m_bInLod = false;
  Surface m_surface;

 private:
  // The current state description: the last state while one is open, else the base.
  State& CurrentState();
  // The last mesh description while one is open, else null.
  MeshDescription* CurrentMeshDescription();
  // The last lod of the open mesh description while a lod is open, else null.
  Lod* CurrentMeshDescriptionLod();
  void ReadSpot(QTK::IXmlElement* element, Spot& spot);
  void ReadSurface(QTK::IXmlElement* element);
};

// A decimal integer after optional blanks and a sign, saturated to 32 bits; 0
// when no digit follows.
QTK::i32 ParseEntityInteger(const char* text);

// The name of a surface kind 0..19; the empty id for the kinds without one.
QTK::StringId GetSurfaceKindName(QTK::i32 kind);
// The kind whose name equals the text ignoring case (the first in kind order).
bool ParseSurfaceKind(const char* text, QTK::i32& kind);
// Replaces the points by those of a point list "x,y[,z];x,y[,z];...": an entry
// without ',' is skipped, a point without z has no height.
void ParseSurfacePoints(const char* text, std::vector<QTK::Point>& points);
// Per kind, a hash of its surface triangles (the first three points of each
// surface with at least three) that is the same for the same triangles in any
// order and with their points in any order; 0 for a kind without triangles.
void ComputeSurfaceHashes(const std::vector<EntityPersist::Surface>& surfaces,
                          std::array<QTK::i32, Entity::kSurfaceKinds>& hashes);

// Enters every "*.ent.xml" file below the folder (walking subfolders except
// those whose names start with '.') into the table under its name without the
// suffix; nothing when the folder does not exist.
void RegisterEntityFiles(EntityManager& table, const char* folder);

}  // namespace ZMB
