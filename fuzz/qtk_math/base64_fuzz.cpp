// Base64 text arrives from prefab files: decoding any text must stay inside the
// given capacity and agree with the measuring call.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qtk/sys/hash/crBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned capacity = data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const QTK::i32 measured = QTK::Base64Decode(text.c_str(), nullptr, 0);
  if (measured < 0) abort();
  // An exact-size heap buffer: the sanitizer catches a byte written past it.
  std::vector<QTK::u8> out(capacity);
  const QTK::i32 n = QTK::Base64Decode(text.c_str(), out.empty() ? nullptr : out.data(), capacity);
  if (n != measured) abort();
  // Encoding and decoding the bytes gives them back.
  const std::string encoded = QTK::Base64Encode(data + 1, static_cast<QTK::u32>(size - 1));
  std::vector<QTK::u8> back(size + 2);
  if (QTK::Base64Decode(encoded.c_str(), back.data(), static_cast<QTK::u32>(back.size())) !=
      static_cast<QTK::i32>(size - 1))
    abort();
  for (size_t i = 0; i + 1 < size; ++i)
    if (back[i] != data[i + 1]) abort();
  return 0;
}
