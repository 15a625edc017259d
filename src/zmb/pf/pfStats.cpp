/*
 * Sorts path requests into distance buckets that double in width, then hands them to an inner
 * pathfinder. The histogram grows as longer requests arrive, is saved with the object and is
 * logged by the destructor. Ownership of the inner pathfinder depends on a successful claim, both
 * in the constructor and on loading.
 */
#include "zmb/pf/pfStats.h"

#include <string>

#include "qtk/sys/log/crDebug.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

StatsPathfinder::StatsPathfinder(IPathfinder* inner) : m_inner(inner) {
  // A refused claim leaves m_inner null, so the destructor won't destroy a pathfinder this object
  // does not own.
  if (!ClaimInnerPathfinder(this, inner)) m_inner = nullptr;
}

StatsPathfinder::~StatsPathfinder() {
  ReleaseInnerPathfinder(this);
  if (m_inner) {
    // The claim is released while the inner pathfinder still exists, then the pathfinder is
    // destroyed.
    ReleaseInnerPathfinder(m_inner);
    m_inner->Destroy(1);
    m_inner = nullptr;
  }
  Report();
}

// Bit 1 also frees the memory; without it only the destructor runs and the storage stays with the
// caller.
void StatsPathfinder::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~StatsPathfinder();
}

void StatsPathfinder::Persist(QTK::IPersistStream* stream) {
  stream->Section("StatsPathfinder");
  // Loading goes through a local pointer, so m_inner keeps its old value if the claim fails and
  // the exception leaves.
  IPathfinder* inner = m_inner;
  PersistLinkRef(stream, inner);
  if (!stream->IsWriting()) {
    if (!ClaimInnerPathfinder(this, inner)) QTK_THROW(QTK::Persist::ExInvalidValue("statistics inner pathfinder"));
    if (m_inner) ReleaseInnerPathfinder(m_inner);
    m_inner = inner;
  }
  QTK::PersistVector<QTK::u32>(stream, &m_histogram);
  // No distance of 32 bits reaches a later bucket (and their bounds would not
  // fit the report's numbers).
  if (!stream->IsWriting() && m_histogram.size() > static_cast<size_t>(kBuckets)) {
    // Emptied before the throw, because the destructor still reports and would shift by the bucket
    // index.
    m_histogram.clear();
    QTK_THROW(QTK::Persist::ExInvalidValue("statistics histogram"));
  }
}

// For 45 the quotient 4 is halved twice, giving bucket 3, whose bounds are [40, 80). The largest
// 32-bit distance falls in bucket 29.
QTK::i32 StatsPathfinder::BucketOf(QTK::u32 distance) {
  if (distance < 10) return 0;
  QTK::i32 bucket = 1;
  for (QTK::u32 v = distance / 10; v > 1; v >>= 1) ++bucket;
  return bucket;
}

QTK::i64 StatsPathfinder::BucketLow(QTK::i32 bucket) { return bucket == 0 ? 0 : QTK::i64(10) << (bucket - 1); }
QTK::i64 StatsPathfinder::BucketHigh(QTK::i32 bucket) { return QTK::i64(10) << bucket; }

void StatsPathfinder::Count(const QTK::Point& from, const QTK::Point& to) {
  const QTK::u32 d = QTK::Sqrt64(PointDistSquared(from, to));
  const size_t bucket = static_cast<size_t>(BucketOf(d));
  if (m_histogram.size() <= bucket) m_histogram.resize(bucket + 1, 0);
  ++m_histogram[bucket];
}

IPath* StatsPathfinder::FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                                 QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  // With several destinations only the distance to the first is counted. An empty list is not
  // counted but still forwarded, and a request counts even when there is no inner pathfinder.
  if (destBegin != destEnd) Count(from, *destBegin);
  return m_inner ? m_inner->FindPath(from, destBegin, destEnd, step, stepTime, radius, pfClass) : nullptr;
}

IPath* StatsPathfinder::FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                                   QTK::i32 radius, QTK::i32 pfClass) {
  Count(from, dest);
  return m_inner ? m_inner->FindPathTo(from, dest, step, stepTime, radius, pfClass) : nullptr;
}

void StatsPathfinder::InvalidateArea(const QTK::Box& changed) {
  if (m_inner) m_inner->InvalidateArea(changed);
}

Realm* StatsPathfinder::GetRealm() { return m_inner ? m_inner->GetRealm() : nullptr; }

void StatsPathfinder::Report() const {
  if (m_histogram.empty()) return;
  QTK::u32 total = 0;
  for (size_t i = 0; i < m_histogram.size(); ++i) {
    const QTK::u32 count = m_histogram[i];
    // Buckets skipped over when the histogram was resized hold 0 and are left out of the log.
    if (count == 0) continue;
    total += count;
    // The bounds pass 2^31 from bucket 28 on: they are formed in 64 bits and
    // printed as text (the log formatter has no 64-bit conversion).
    const std::string low = std::to_string(BucketLow(static_cast<QTK::i32>(i)));
    const std::string high = std::to_string(BucketHigh(static_cast<QTK::i32>(i)));
    QTK_LOG(g_dcPFStats, "%d pathfinding requests in range [%s,%s)", static_cast<int>(count), low.c_str(),
            high.c_str());
  }
  QTK_LOG(g_dcPFStats, "TOTAL pathfinding requests: %d", static_cast<int>(total));
}

}  // namespace ZMB
