#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

void PersistPathPoint(QTK::IPersistStream* stream, QTK::Point& point) {
  stream->Int32(&point.x);
  stream->Int32(&point.y);
  stream->Int32(&point.z);
}

void PersistPathPoints(QTK::IPersistStream* stream, std::vector<QTK::Point>& points) {
  QTK::u32 count = static_cast<QTK::u32>(points.size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (QTK::Point& p : points) PersistPathPoint(stream, p);
    return;
  }
  // A damaged count ends in a truncation error long before memory runs out.
  std::vector<QTK::Point> read;
  for (QTK::u32 i = 0; i < count; ++i) {
    QTK::Point p;
    PersistPathPoint(stream, p);
    read.push_back(p);
  }
  points.swap(read);
}

}  // namespace ZMB
