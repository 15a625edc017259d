// Base64 text (RFC 4648 alphabet) in lines that end in a backslash and a line
// feed, which a quoted script string reads as one line feed.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// The process-wide alphabet.
const std::string& Base64Alphabet();

// The Base64 text of the bytes; after every character that brings the text's
// length to a multiple of 76, a backslash and a line feed follow.
std::string Base64Encode(const void* data, u32 count);

// Decodes the zero-terminated text and returns the decoded length. Bytes are
// stored only while an output is given and fewer than capacity have been stored;
// without an output the call measures. Line feeds, carriage returns and
// backslashes are skipped; any other character outside the alphabet counts as a
// character of value 0.
i32 Base64Decode(const char* text, u8* output, u32 capacity);

}  // namespace QTK
