// Precaching: loading an entity state's render data is cut into small work
// units (quanta) that either run at once, when a state is needed that was not
// loaded yet, or are queued behind the loading screen and run one per step so
// that the first frames of a game do not stall. The precache queue is one
// process-wide progressive load; the progressive precache is a second one over
// the shaders, entities and textures that a precache list names.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/load/crProgressiveLoad.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/material/reMaterial.h"
#include "vnx/render/reMeshBase.h"

namespace VNX {

class StateRenderData;

// One unit of precache work. `owner` is the render data the unit fills; the
// data drops its units still queued when it is destroyed.
class IPrecacheQuant {
 public:
  explicit IPrecacheQuant(const StateRenderData* owner) : m_owner(owner) {}
  virtual ~IPrecacheQuant() = default;
  IPrecacheQuant(const IPrecacheQuant&) = delete;
  IPrecacheQuant& operator=(const IPrecacheQuant&) = delete;
  // True: go on; false: this state's work failed.
  virtual bool Run() = 0;
  const StateRenderData* GetOwner() const { return m_owner; }

 private:
  const StateRenderData* m_owner;
};

// Names are the entity description's, which outlives the units.

// Loads a material file into one part's material slot.
class MaterialPrecacheQuant : public IPrecacheQuant {
 public:
  MaterialPrecacheQuant(const StateRenderData* owner, const char* path, QTK::RCPtr<Material>& target)
      : IPrecacheQuant(owner), m_path(path), m_target(target) {}
  bool Run() override;

 private:
  const char* m_path;
  QTK::RCPtr<Material>& m_target;
};

// Loads the mesh of one mesh record, with as many copies as the record's first
// material asks for (1 without one), at most the instance cap.
class MeshPrecacheQuant : public IPrecacheQuant {
 public:
  MeshPrecacheQuant(const char* name, StateRenderData* data, QTK::i32 record, bool replicate);
  bool Run() override;

 private:
  const char* m_name;
  StateRenderData* m_data;
  QTK::i32 m_record;
  bool m_replicate;
};

// Builds the shader keys of one material of a mesh record: the mesh's own
// keys when it makes them, else the material's from its shader name. Always
// goes on.
class ShaderPrecacheQuant : public IPrecacheQuant {
 public:
  ShaderPrecacheQuant(StateRenderData* data, QTK::i32 record, QTK::i32 material);
  bool Run() override;

 private:
  StateRenderData* m_data;
  QTK::i32 m_record;
  QTK::i32 m_material;
};

// Loads the state's animation for its first mesh (held from the unit's making;
// null when there was none).
class AnimPrecacheQuant : public IPrecacheQuant {
 public:
  AnimPrecacheQuant(const StateRenderData* owner, const char* name, QTK::RCPtr<IMesh> mesh,
                    QTK::RCPtr<IRenderAnim>& target)
      : IPrecacheQuant(owner), m_name(name), m_mesh(std::move(mesh)), m_target(target) {}
  bool Run() override;

 private:
  const char* m_name;
  QTK::RCPtr<IMesh> m_mesh;
  QTK::RCPtr<IRenderAnim>& m_target;
};

// The queue of precache units. While active (from Begin to End) units are
// queued and run one per Step, first in first out; otherwise Add runs each at
// once. Used from one thread.
class PrecacheCache : public QTK::IProgressiveLoad {
 public:
  PrecacheCache() = default;
  ~PrecacheCache() override;
  PrecacheCache(const PrecacheCache&) = delete;
  PrecacheCache& operator=(const PrecacheCache&) = delete;

  // Takes the unit. Active: queues it and answers true. Inactive: runs it,
  // destroys it and answers its result.
  bool Add(IPrecacheQuant* quant);
  // Becomes active, then builds the render data of every state of every
  // entity (which queues their units).
  void Begin() override;
  // Runs and destroys the oldest queued unit (its result is not used).
  void Step() override;
  bool IsDone() override { return m_pending.empty(); }
  // Becomes inactive; units still queued stay queued.
  void End() override { m_active = false; }

  bool IsActive() const { return m_active; }
  size_t GetPendingCount() const { return m_pending.size(); }
  // Destroys the queued units that fill this render data.
  void Drop(const StateRenderData* owner);

 private:
  std::deque<std::unique_ptr<IPrecacheQuant>> m_pending;
  bool m_active = false;
};

// The process-wide precache queue.
PrecacheCache& GetPrecacheCache();

class ProgressivePrecache;

// Builds the render data of every state of every registered entity, in the
// registry's order.
void PrecacheAllEntities();

// The progressive precache over "data/precache.ini".
inline constexpr const char* kPrecacheIni = "data/precache.ini";
ProgressivePrecache* CreatePrecache();

// The progressive precache: shader keys, entity names and texture names,
// worked through in that order, one item per Step. Begin and End do nothing.
class ProgressivePrecache : public QTK::IProgressiveLoad {
 public:
  ProgressivePrecache() = default;
  // The lists from the sections "Shaders", "Entity" and "Textures", each in
  // the ini's key order: the key's value, or the key itself when it has no
  // value (a plain list of names). Without an ini the lists stay empty.
  explicit ProgressivePrecache(QTK::IIni* ini);
  void Begin() override {}
  // Builds one shader, or builds the render data of every state of one
  // entity, or enters one texture.
  void Step() override;
  bool IsDone() override { return shaders.empty() && entities.empty() && textures.empty(); }
  void End() override {}

  std::vector<std::string> shaders;
  std::vector<std::string> entities;
  std::vector<std::string> textures;
};

}  // namespace VNX
