/*
 * Holds the process's sky sprites behind a lock and works out where a moving point of a sprite
 * stands at a given time. Every method that touches the records takes the lock for its whole run
 * and calls no other such method, which matters because the mutex is not recursive. Drawing takes
 * its records through CopyTo, so later changes to the list do not reach them.
 */
#include "vnx/sky/skSkySprites.h"

namespace VNX {

SkySpriteList& SkySpriteList::Get() {
  static SkySpriteList list;
  return list;
}

QTK::i32 SkySpriteList::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<QTK::i32>(m_sprites.size());
}

void SkySpriteList::Append(const SkySprite& sprite) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sprites.push_back(sprite);
}

QTK::i32 SkySpriteList::Add(SkySprite sprite) {
  std::lock_guard<std::mutex> guard(m_lock);
  sprite.id = m_nextId;
  m_nextId = QTK::Detail::WrapAdd(m_nextId, 1);
  m_sprites.push_back(sprite);
  return sprite.id;
}

void SkySpriteList::Shrink(QTK::i32 n) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A negative n, or one not below the current size, changes nothing, so resize never adds blank
  // sprites.
  if (n >= 0 && static_cast<size_t>(n) < m_sprites.size()) m_sprites.resize(static_cast<size_t>(n));
}

bool SkySpriteList::Remove(QTK::i32 id) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (size_t i = 0; i < m_sprites.size(); ++i) {
    if (m_sprites[i].id != id) continue;
    for (size_t j = i + 1; j < m_sprites.size(); ++j) m_sprites[j - 1] = m_sprites[j];
    m_sprites.pop_back();
    return true;
  }
  return false;
}

void SkySpriteList::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sprites.clear();
}

void SkySpriteList::CopyTo(std::vector<SkySprite>& out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  out = m_sprites;
}

namespace {

QTK::i32 Step(QTK::i32 a, QTK::i32 b, QTK::i32 num, QTK::i32 den) {
  // From 10 to 0 with 1 of 4 steps done, -10 * 1 / 4 gives -2, not -3.
  const QTK::i64 diff = QTK::Detail::WrapSub(b, a);
  return static_cast<QTK::i32>(static_cast<QTK::u32>(static_cast<QTK::u64>(diff * num / den)));
}

}  // namespace

QTK::Point InterpolatePoint(const QTK::Point& a, const QTK::Point& b, QTK::i32 num, QTK::i32 den) {
  if (den == 0) return QTK::Point(a.x, a.y);
  QTK::Point offset(Step(a.x, b.x, num, den), Step(a.y, b.y, num, den),
                    a.HasZ() && b.HasZ() ? Step(a.z, b.z, num, den) : QTK::kNoHeight);
  return a + offset;
}

}  // namespace VNX
