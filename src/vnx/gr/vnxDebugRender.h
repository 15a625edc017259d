// Debug shapes queued during a frame and drawn at its end: the delayed
// renderer (boxes, spheres, oriented boxes and points with the depth switches
// in force when each was queued), line-segment sets in an object's space, and
// the deferred debug commands with which culling asks for an object's debug
// shapes and surfaces. Render thread only; no locks.
#pragma once
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/math/vnxFrame.h"

namespace ZMB {
class Entity;
class GameObject;
}  // namespace ZMB

namespace VNX {

class IDebugRenderable {
 public:
  virtual ~IDebugRenderable() = default;
  virtual void Render() = 0;
};

// One queued shape.
struct DebugShape {
  QTK::u32 type = 0;  // 0 box, 1 sphere, 2 oriented box, 3 point
  // Box and oriented box: min x, y, z, max x, y, z; sphere: centre, radius;
  // point: x, y, z, size.
  float values[6] = {};
  float matrix[16] = {};  // oriented box: its transform (rows)
  QTK::u32 color = 0;
  QTK::u8 zWrite = 0;
  QTK::u8 zTest = 0;
};

class DelayedRenderer : public IDebugRenderable {
 public:
  // The process-wide queue, made on first use and kept until exit.
  static DelayedRenderer& Instance();

  void AddBox(const QTK::Vector3F& min, const QTK::Vector3F& max, QTK::u32 color);
  void AddSphere(const QTK::Vector3F& centre, float radius, QTK::u32 color);
  void AddOrientedBox(const QTK::Vector3F& first, const QTK::Vector3F& second, const QTK::Matrix4F& matrix,
                      QTK::u32 color);
  // Drawn as a cross of size 3.0.
  void AddPoint(float x, float y, float z, QTK::u32 color);
  // Gr::Reset, then every shape in order with its own depth switches; the
  // queue is emptied (its storage kept).
  void Render() override;

  std::vector<DebugShape>& Shapes() { return m_shapes; }

 private:
  void Add(DebugShape shape);
  std::vector<DebugShape> m_shapes;
};

// Line segments in one space, drawn as one line list, each in its own colour.
class AnimDebugRenderable : public IDebugRenderable {
 public:
  struct Segment {
    QTK::Vector3F from, to;
    QTK::u32 color = 0xFFFFFFFF;
  };
  void SetWorld(const QTK::Matrix4F& world) { m_world = world; }
  void AddSegment(const QTK::Vector3F& from, const QTK::Vector3F& to, QTK::u32 color);
  void Render() override;
  const std::vector<Segment>& GetSegments() const { return m_segments; }

 private:
  QTK::Matrix4F m_world;
  std::vector<Segment> m_segments;
};

// What the object debug routines read of an object's render object: its
// world transform (with its uniform scale), its entity and its game object.
class IDebugShapeSource {
 public:
  virtual ~IDebugShapeSource() = default;
  virtual const Frame& GetDebugTransform() const = 0;
  virtual ZMB::Entity* GetDebugEntity() const = 0;
  virtual ZMB::GameObject* GetDebugGameObject() const = 0;
};

struct DeferredDebugCommand {
  QTK::i32 type = 0;  // 0 the object's surfaces of one kind, 1 its debug shapes
  IDebugShapeSource* object = nullptr;
  QTK::i32 argument = 0;  // type 0: the surface kind
};

// The spheres and boxes of the object's current state, queued in red.
void DrawEntitySpheres(IDebugShapeSource* object);
void DrawEntityBoxes(IDebugShapeSource* object);
// Spheres, boxes and the outlines of the kind-3 surfaces; deferred queues one
// command and draws nothing.
void DrawObjectDebugShapes(IDebugShapeSource* object, bool deferred);
// Outlines the surfaces of the kind in the kind's colour; kind 9 fills them
// first in the object's own colour, slightly pushed back in depth.
void DrawObjectSurfaces(IDebugShapeSource* object, QTK::i32 kind);
// Runs every queued command in order, then empties the list.
void ExecuteDeferredDebugCommands();
std::vector<DeferredDebugCommand>& GetDeferredDebugCommands();

// The outline colour of a surface kind and the fill colour of an object.
QTK::u32 SurfaceOutlineColor(QTK::i32 kind);
QTK::u32 ObjectFillColor(const void* object);

}  // namespace VNX
