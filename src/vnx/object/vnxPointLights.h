// Point lights of light-emitting game objects. A record follows its owner's
// game object: position, radii, two colours and an interval over which the
// colour fades once or flickers along a looped noise curve. The registry keeps
// one record per registered owner, refreshes every record once a frame and
// answers which lights reach a sphere or a box, strongest first.
//
// Threads: the main thread only (the render side of the frame); no lock. The
// query's scratch list is shared, so queries never run at once.
#pragma once
#include <map>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

class GameRenderObj;

struct PointLight {
  // The render object whose game object carries the light.
  GameRenderObj* owner = nullptr;
  // The interval on the owner's clock, milliseconds; -1 when not set.
  QTK::i32 time0 = -1, time1 = -1;
  float colour0[3] = {0, 0, 0};
  // After a refresh of an animated light: the change colour1 - colour0.
  float colour1[3] = {0, 0, 0};
  // Renderer units.
  float radiusInner = 0.0f, radiusOuter = 0.0f;
  float invRange = 0.0f;
  // 1 / (time1 - time0), valid for animated lights.
  float invDuration = 0.0f;
  // World units; z none until the first refresh.
  QTK::Point position{0, 0};
  // The larger absolute luminance of the two colours.
  float brightness = 0.0f;
  bool usesGameClock = true;
  float positionF[3] = {0, 0, 0};
  // The current colour.
  float colour[3] = {0, 0, 0};
  // 1 fade once, 2 flicker, anything else constant.
  QTK::i32 behavior = 0;

  // Both interval ends set and different.
  bool IsAnimated() const { return time0 != -1 && time1 != -1 && time0 != time1; }

  // Re-reads the record from its owner's game object: position at the object's
  // clock, then the class properties "radiusInner", "radiusOuter",
  // "intensity0", "color0", "intensity1", "color1", "time0", "time1" and
  // "behavior". Nothing without an owner or object.
  static void Refresh(PointLight& light);
  // The current colour at the game or animation clock (the one the light
  // follows). A flicker reads the curve at the phase within the interval's
  // magnitude, its index kept on the curve.
  static void UpdateColour(PointLight& light, QTK::i32 gameTime, QTK::i32 animTime);
};

// The process-wide registry.
class PointLights {
 public:
  static constexpr int kCurveSize = 128;

  // Empties the registry, restarts the ids at 0 and draws the flicker curve:
  // 128 values (rand() & 1023) / 1024 from the old C runtime generator, and
  // the differences to each value's successor (looped).
  static void Init();
  // Drops every record and the curve.
  static void Done();
  // Registers the owner's light (its old one first goes); the record is
  // refreshed at once and shows colour0 until the next Update. Returns the id.
  static QTK::i32 Add(GameRenderObj* owner);
  // Unregisters the owner's light; the last record moves into its place.
  static void Remove(GameRenderObj* owner);
  static bool Contains(QTK::i32 id);
  // a = owner's world translation and inner radius, b = current colour and
  // 1 / (outer - inner); (0, 0, 0, 1) and (0, 0, 0, 2) for an unknown id.
  static void GetParams(QTK::i32 id, QTK::Vector4F& a, QTK::Vector4F& b);
  // The ids of at most `maximum` lights that reach the sphere (world units),
  // highest score first; scores of 0.01 or less never count.
  static void CollectForSphere(const QTK::Point& centre, QTK::i32 maximum, QTK::i32 radius,
                               std::vector<QTK::i32>& out);
  // The same for the sphere around the box (centre the box's middle, radius
  // half its diagonal).
  static void CollectForBox(const QTK::Box& box, QTK::i32 maximum, std::vector<QTK::i32>& out);
  // Refreshes every record, then its colour.
  static void Update(QTK::i32 gameTime, QTK::i32 animTime);

  // The pair order of the query: the higher score first.
  struct Scored {
    float score;
    const PointLight* light;
  };
  static bool HigherScore(const Scored& a, const Scored& b) { return a.score > b.score; }

  // Inspection.
  static size_t GetCount();
  static const PointLight* GetRecord(size_t index);
  // The owner's id, or -1.
  static QTK::i32 GetId(const GameRenderObj* owner);
  static const float* GetCurveValues();
  static const float* GetCurveSlopes();
};

}  // namespace VNX
