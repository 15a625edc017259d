// UTF-8 text: character counts, character-wise moves and conversions to and from
// 16-bit units. Only the Basic Multilingual Plane is carried: each character is
// one 16-bit unit, and each unit is converted on its own.
#pragma once
#include <string>

#include "qtk/sys/crException.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK::UTF8 {

// Thrown instead of writing past the end of an output buffer.
class ExBufferOverflow : public Exception {
 public:
  std::string What() const override { return "UTF-8 conversion: output buffer too small"; }
};

// The number of characters: bytes outside 0x80..0xBF before the terminating zero.
u32 Length(const char* text);

// Moves `position` n characters forward (n > 0) or -n characters back (n < 0) and
// returns it. Forward moves never pass the terminating zero; backward moves must
// stay within the text (the start is not known here).
const char*& Advance(const char*& position, i32 n);

// Decodes the text and its terminator into 16-bit units in [out, outEnd). Throws
// ExBufferOverflow when a unit does not fit (the units before it stay stored);
// Length(text) + 1 units always suffice for text that begins with a lead byte.
// Sequences are not validated, but decoding never reads past the terminator: a
// sequence cut short by it ends there.
void ToWide(const char* text, char16_t* out, char16_t* outEnd);

// Encodes the 16-bit text and its terminator into UTF-8 in [out, outEnd); throws
// ExBufferOverflow when a unit's bytes do not fit. 3 x units + 1 bytes suffice.
void FromWideToBuffer(const char16_t* text, char* out, char* outEnd);

// The UTF-8 form of the 16-bit text.
std::string FromWide(const char16_t* text);

}  // namespace QTK::UTF8
