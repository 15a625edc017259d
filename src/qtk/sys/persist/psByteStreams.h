// The sequential byte streams the persistence streams read and write.
#pragma once
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {
class IReadStream : public virtual IRefCounted {
 public:
  virtual bool Read(void* buffer, u32 size) = 0;
};
class IWriteStream : public virtual IRefCounted {
 public:
  virtual void Write(const void* data, u32 size) = 0;
};
}  // namespace QTK
