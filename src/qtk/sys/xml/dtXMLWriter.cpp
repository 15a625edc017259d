/*
 * Turns calls for elements, attributes and text into XML bytes that go to the stream at once, with
 * nothing held back. A stack of open elements is the shared state: starting an element pushes an
 * entry and ending one pops it. A start tag stays without its ">" until a child, text or the end
 * arrives, which is why attributes must be written before any content.
 */
#include "qtk/sys/xml/dtXMLWriter.h"

#include <charconv>
#include <cstring>

namespace QTK {

CXmlWriter::CXmlWriter(RCPtr<IWriteStream> stream) : m_stream(std::move(stream)) {}

void CXmlWriter::Put(const char* data, size_t length) {
  // A stream takes u32 counts; longer texts go in pieces.
  while (length) {
    const u32 piece = length > 0x40000000u ? 0x40000000u : static_cast<u32>(length);
    m_stream->Write(data, piece);
    data += piece;
    length -= piece;
  }
}

void CXmlWriter::Put(const char* text) {
  if (text) Put(text, std::strlen(text));
}

// Writes unchanged bytes in runs and breaks only at a replaced character: "a<b" goes out as "a",
// "&lt;" and then the tail "b".
void CXmlWriter::PutEscaped(const char* text) {
  if (!text) return;
  const char* run = text;  // start of the bytes not yet written
  for (const char* c = text; *c; ++c) {
    const char* replacement = nullptr;
    switch (*c) {
      case '\n': replacement = "\\n"; break;
      case '\r': replacement = "\\r"; break;
      case '"': replacement = "\\'"; break;
      case '\\': replacement = "\\\\"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '&': replacement = "&amp;"; break;
      default: continue;
    }
    Put(run, static_cast<size_t>(c - run));
    Put(replacement);
    run = c + 1;
  }
  Put(run);
}

void CXmlWriter::Indent(bool deeper) {
  std::string line("\n");
  size_t tabs = m_open.size();
  // With two elements open, a child gets two tabs, while the inner element's own end tag gets one
  // and so lines up with its start tag.
  if (!deeper && tabs) --tabs;
  line.append(tabs, '\t');
  Put(line.data(), line.size());
}

void CXmlWriter::PrepareChild() {
  if (m_open.empty()) return;
  Open& parent = m_open.back();
  if (!parent.startClosed) {
    Put(">");
    parent.startClosed = true;
  }
  // Once the parent holds text, a line feed and tabs would become part of its character data, so
  // children then follow inline.
  if (!parent.hasText) Indent(true);
}

void CXmlWriter::WriteHeader() { Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"); }

void CXmlWriter::WriteRaw(const char* text) { Put(text); }

void CXmlWriter::StartElement(const char* name) {
  PrepareChild();
  Put("<");
  PutEscaped(name);
  m_open.push_back(Open{name ? name : "", false, false});
}

void CXmlWriter::EndElement() {
  if (m_open.empty()) return;
  const Open& top = m_open.back();
  if (!top.startClosed) {
    Put("/>");
  } else {
    if (!top.hasText) Indent(false);
    Put("</");
    PutEscaped(top.name.c_str());
    Put(">");
  }
  // The pop comes last because top refers into the stack.
  m_open.pop_back();
}

void CXmlWriter::WriteAttribute(const char* name, float value) {
  // "%f" of any float fits in 64 bytes (the largest has 39 digits before the point).
  char text[64];
  // to_chars adds no zero byte, so one byte is kept free for it; 1.5 gives "1.500000".
  const auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
  *result.ptr = 0;
  WriteAttribute(name, text);
}

void CXmlWriter::WriteAttribute(const char* name, i32 value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = 0;
  WriteAttribute(name, text);
}

void CXmlWriter::WriteAttribute(const char* name, const char* value) {
  Put(" ");
  PutEscaped(name);
  Put("=\"");
  PutEscaped(value);
  Put("\"");
}

void CXmlWriter::WriteText(const char* text) {
  if (m_open.empty()) return;
  Open& top = m_open.back();
  // Set even for null or empty text, so such an element ends as "<a></a>" rather than "<a/>".
  top.hasText = true;
  if (!top.startClosed) {
    Put(">");
    top.startClosed = true;
  }
  Put(text);
}

void CXmlWriter::WriteElement(const char* name, i32 value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = 0;
  WriteElement(name, text);
}

// The element is never pushed on the stack, so it needs no EndElement.
void CXmlWriter::WriteElement(const char* name, const char* text) {
  PrepareChild();
  Put("<");
  PutEscaped(name);
  Put(">");
  Put(text);
  Put("</");
  PutEscaped(name);
  Put(">");
}

void CreateXmlWriter(RCPtr<IXmlWriter>& writer, RCPtr<IWriteStream> stream) {
  writer = new CXmlWriter(std::move(stream));
}

RCPtr<IXmlWriter> CreateXmlWriter(RCPtr<IWriteStream> stream) {
  RCPtr<IXmlWriter> writer;
  CreateXmlWriter(writer, std::move(stream));
  return writer;
}

}  // namespace QTK
