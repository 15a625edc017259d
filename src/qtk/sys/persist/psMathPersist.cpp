// Persistence of the math types: orientation records and the random generator.
#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/persist/psPersistStream.h"

namespace QTK {

void PersistOrientation(IPersistStream* stream, Orientation* orientation) {
  Orientation value = *orientation;
  stream->Int16(&value.x);
  stream->Int16(&value.y);
  stream->Int16(&value.z);
  stream->Int16(&value.angle);
  if (!stream->IsWriting()) *orientation = value;
}

void RandomGenMercenneTwister::Persist(IPersistStream* stream) {
  stream->Section("RandomGenMercenneTwister");
  if (stream->IsWriting()) {
    stream->Int32(&m_position);
    for (u32& word : m_state) stream->UInt32(&word);
    return;
  }
  // Read into a copy first: a truncated or corrupt state must leave the running
  // generator as it was.
  i32 position = 0;
  u32 words[kWords];
  stream->Int32(&position);
  for (u32& word : words) stream->UInt32(&word);
  if (!SetState(position, words)) QTK_THROW(Persist::ExInvalidValue("random generator position"));
}

}  // namespace QTK
