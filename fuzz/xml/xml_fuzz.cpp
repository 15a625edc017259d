// Parses arbitrary bytes as an XML document. Every element the reader is given
// must be whole (name, parent chain, attributes readable through every getter),
// start and end calls must pair up on success, and a failure must be one of the
// XML exceptions with its position recorded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/xml/dtXMLParser.h"

namespace {

class Reader : public QTK::IXmlReader {
 public:
  int depth = 0;
  long elements = 0;

  void ReadElement(QTK::IXmlElement* e) override {
    ++depth;
    ++elements;
    if (e->GetTextLength() != 0) std::abort();
    int chain = 0;
    for (QTK::IXmlElement* p = e->GetParent(); p; p = p->GetParent()) {
      if (std::strlen(p->GetName()) == 0) std::abort();
      ++chain;
    }
    if (chain != depth - 1) std::abort();
    for (QTK::u32 i = 0; i < e->GetAttributeCount(); ++i) {
      QTK::StringId id;
      e->GetAttributeId(id, i);
      if (std::strcmp(id.c_str(), e->GetAttributeName(i)) != 0) std::abort();
      if (!e->GetAttribute(id)) std::abort();
      (void)e->GetAttributeInt(id);
      (void)e->GetAttributeFloat(id);
      (void)e->GetAttributeString(id);
    }
    QTK::StringId none;
    e->GetAttributeId(none, e->GetAttributeCount());
    if (none != QTK::StringId::NullString()) std::abort();
  }
  void EndRead(QTK::IXmlElement* e) override {
    if (std::strlen(e->GetText()) > e->GetTextLength()) std::abort();
    --depth;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  QTK::RCPtr<QTK::IBlock> block =
      QTK::CreateStaticMemBlock(input.data(), static_cast<QTK::u32>(input.size()));
  QTK::RCPtr<QTK::IXmlParser> parser = QTK::CreateXmlParser();
  Reader reader;
  try {
    parser->Parse(block, &reader);
    if (reader.depth != 0 || reader.elements == 0) std::abort();
    if (parser->GetErrorLine() != -1 || parser->GetErrorColumn() != -1) std::abort();
  } catch (const QTK::XML::ExXmlException&) {
    if (parser->GetErrorLine() < 1 || parser->GetErrorColumn() < 0) std::abort();
  }
  return 0;
}
