// Message digests: the IHash interface and the built-in MD5 (RFC 1321).
#pragma once
#include <cstddef>
#include <memory>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// Owned by whoever created it; not reference-counted.
class IHash {
 public:
  virtual ~IHash() = default;
  // Starts a new digest.
  virtual void Init() = 0;
  virtual void Update(const void* data, size_t count) = 0;
  // Finishes the digest; fills the digest bytes and the hexadecimal text.
  virtual void Final() = 0;
  virtual const u8* GetDigest() const = 0;
  virtual u32 GetDigestSize() const = 0;
  // The digest as lower-case hexadecimal, NUL-terminated; empty before the first
  // Final.
  virtual const char* GetHexDigest() const = 0;
};

class MD5Hash : public IHash {
 public:
  MD5Hash() { Init(); }

  void Init() override;
  void Update(const void* data, size_t count) override;
  void Final() override;
  const u8* GetDigest() const override { return m_digest; }
  u32 GetDigestSize() const override { return 16; }
  const char* GetHexDigest() const override { return m_hex; }

 private:
  void Transform(const u8 block[64]);

  u8 m_digest[16] = {};
  char m_hex[33] = {};
  u32 m_count[2] = {};  // message length in bits, low word first
  u32 m_state[4] = {};  // A, B, C, D
  u8 m_buffer[64] = {};
  u8 m_padding[64] = {};
};

// A new hasher, ready for Update.
std::unique_ptr<IHash> CreateMD5Hash();

}  // namespace QTK
