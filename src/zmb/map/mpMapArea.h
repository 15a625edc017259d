// Map areas: the shapes an enumeration of the object map selects by. Each
// answers its bounding box, whether a point belongs to it (x and y only) and
// how a cell box lies against it: 0 outside, 1 wholly inside, 2 partly.
#pragma once
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class IMapArea {
 public:
  virtual ~IMapArea() = default;
  // Bit 0: frees the area (the factories' areas are freed this way).
  virtual void Destroy(int flags) {
    if (flags & 1) delete this;
  }
  virtual QTK::Box GetBBox() const = 0;
  virtual bool ContainsPoint(const QTK::Point& p) const = 0;
  virtual int ClassifyBox(const QTK::Box& box) const = 0;
};

class CMapAreaBox : public IMapArea {
 public:
  explicit CMapAreaBox(const QTK::Box& box) : m_box(box) {}
  QTK::Box GetBBox() const override { return m_box; }
  bool ContainsPoint(const QTK::Point& p) const override { return m_box.Contains2D(p); }
  int ClassifyBox(const QTK::Box& box) const override { return QTK::Box::Overlap(m_box, box); }

 private:
  QTK::Box m_box;
};

class CMapAreaCircle : public IMapArea {
 public:
  CMapAreaCircle(const QTK::Point& centre, QTK::i32 radius) { Set(centre, radius); }
  // Stores the centre as given.
  void Set(const QTK::Point& centre, QTK::i32 radius);
  QTK::Box GetBBox() const override { return m_bbox; }
  // dx² + dy² <= r², in 64 bits.
  bool ContainsPoint(const QTK::Point& p) const override { return m_circle.Contains(p); }
  int ClassifyBox(const QTK::Box& box) const override { return QTK::Box::IntersectsCircle(box, m_circle); }

 private:
  QTK::Circle m_circle;
  QTK::Box m_bbox;
};

// The points within the width of the segment; distances are compared with
// the squared width in 64 bits, so wide lines find what they cover.
class CMapAreaLine : public IMapArea {
 public:
  // The end points lose their z.
  CMapAreaLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width);
  // Stores the points as given.
  void Set(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width);
  QTK::Box GetBBox() const override;
  bool ContainsPoint(const QTK::Point& p) const override { return QTK::LineAreaContains(m_line, p); }
  int ClassifyBox(const QTK::Box& box) const override { return QTK::Box::ClassifySegment(box, m_line); }

 private:
  QTK::LineArea m_line;
};

// Heap areas for script queries, freed with Destroy(1); the centre loses its z.
IMapArea* CreateMapAreaLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width);
IMapArea* CreateMapAreaCircle(const QTK::Point& centre, QTK::i32 radius);

}  // namespace ZMB
