// Text from outside (the clipboard, typed text, files) may be any bytes: decoding
// must stay inside the text and the output buffer, and a round trip through the
// 16-bit form must give a text that decodes to the same units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qtk/sys/text/dtUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A leading lead byte keeps backward moves inside the text.
  std::vector<char> text(size + 2);
  text[0] = 'x';
  std::memcpy(text.data() + 1, data, size);
  text[size + 1] = '\0';
  const char* begin = text.data();

  const QTK::u32 length = QTK::UTF8::Length(begin);
  const char* p = begin;
  QTK::UTF8::Advance(p, static_cast<QTK::i32>(length) + 3);
  if (p < begin || p > begin + std::strlen(begin)) std::abort();
  QTK::UTF8::Advance(p, -static_cast<QTK::i32>(length));
  if (p != begin) std::abort();

  // Every unit takes at least one byte, so one unit per byte and the terminator fit.
  std::vector<char16_t> wide(text.size());
  QTK::UTF8::ToWide(begin, wide.data(), wide.data() + wide.size());
  try {
    std::vector<char16_t> tight(length + 1);
    QTK::UTF8::ToWide(begin, tight.data(), tight.data() + tight.size());
  } catch (const QTK::UTF8::ExBufferOverflow&) {
    // Stray continuation bytes make more units than characters.
  }

  const std::string back = QTK::UTF8::FromWide(wide.data());
  std::vector<char16_t> again(back.size() + 1);
  QTK::UTF8::ToWide(back.c_str(), again.data(), again.data() + again.size());
  if (std::u16string(again.data()) != std::u16string(wide.data())) std::abort();
  return 0;
}
