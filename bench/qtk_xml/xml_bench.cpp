// XML reading speed: the event reader (elements created with interned names,
// attributes and text collected) against bare Expat callbacks that only count,
// over the same generated document. Reports bytes and elements per second.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "qtk/sys/xml/dtXMLWriter.h"

namespace {

// About 4 MB shaped like entity descriptions: elements with a few attributes,
// some texts, tab indentation.
const std::string& Document() {
  // Built on the first call and kept, so both readers parse the same bytes. They call it before
  // their timed loops, which leaves generation out of the results.
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<entities>\n";
    // The size is tested before each entity is added, so the text passes 4194304 bytes by less
    // than one entity. Each entity contributes five elements.
    for (int i = 0; d.size() < (4u << 20); ++i) {
      // Class names repeat after 97 entities while flags keeps changing, giving a mix of recurring
      // and new attribute values.
      d += "\t<entity class=\"Building" + std::to_string(i % 97) + "\" flags=\"" + std::to_string(i) +
           "\" scale=\"1,5\">\n";
      d += "\t\t<mesh file=\"models/house" + std::to_string(i % 13) + ".smsh\" lod=\"0\"/>\n";
      // The escaped ampersand makes the parser decode an entity reference inside the text.
      d += "\t\t<state name=\"idle\" speed=\"2.5\" loop=\"1\">Idle &amp; wait</state>\n";
      d += "\t\t<state name=\"work\" speed=\"1.0\" loop=\"0\">Work</state>\n";
      d += "\t\t<sound event=\"build\" file=\"sounds/hammer.wav\" volume=\"80\"/>\n";
      d += "\t</entity>\n";
    }
    d += "</entities>\n";
    return d;
  }();
  return doc;
}

// Does a little work per element, as a real reader would: it fetches the name id and, for state
// elements, converts one attribute to a number.
class Counter : public QTK::IXmlReader {
 public:
  long elements = 0;
  // The ids are made once per Counter, so the callback compares ids and does not have to build
  // them for each element.
  QTK::StringId idState{"state"};
  QTK::StringId idSpeed{"speed"};
  float sum = 0;
  void ReadElement(QTK::IXmlElement* e) override {
    ++elements;
    QTK::StringId id;
    e->GetNameId(id);
    if (id == idState) sum += e->GetAttributeFloat(idSpeed);
  }
  void EndRead(QTK::IXmlElement*) override {}
};

void BM_XmlReader(benchmark::State& state) {
  const std::string& doc = Document();
  // The const_cast only satisfies the parameter type; the document is shared by later passes and
  // must stay unchanged.
  QTK::RCPtr<QTK::IBlock> block =
      QTK::CreateStaticMemBlock(const_cast<char*>(doc.data()), static_cast<QTK::u32>(doc.size()));
  long elements = 0;
  for (auto _ : state) {
    // A new counter for each pass starts at zero, and its total is added to elements afterwards.
    Counter counter;
    QTK::CreateXmlParser()->Parse(block, &counter);
    elements += counter.elements;
    benchmark::DoNotOptimize(counter.sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
  // kIsRate divides the total by the elapsed time, so the counter shows elements per second.
  state.counters["elements"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XmlReader)->Unit(benchmark::kMillisecond);

void BM_RawExpat(benchmark::State& state) {
  const std::string& doc = Document();
  long elements = 0;
  for (auto _ : state) {
    // A finished Expat parser does not accept a second document as it stands, so each pass creates
    // and frees its own.
    XML_Parser p = XML_ParserCreate(nullptr);
    long count = 0;
    // Expat hands this pointer to the handlers as their first argument, which is how the
    // captureless lambda reaches count.
    XML_SetUserData(p, &count);
    XML_SetElementHandler(
        p, [](void* user, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(user); },
        [](void*, const XML_Char*) {});
    // The empty handler keeps the cost of delivering text in the measurement.
    XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
    // The final 1 marks this as the last piece of input, so Expat also reports a document that
    // ends too early.
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) state.SkipWithError("parse");
    XML_ParserFree(p);
    elements += count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
  state.counters["elements"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);

void BM_XmlWriter(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock(1 << 16);
    {
      // The writer lives in an inner scope, so it and its stream reference are released before the
      // size of the block is read.
      QTK::RCPtr<QTK::IXmlWriter> w = QTK::CreateXmlWriter(QTK::CreateWriteStream(block));
      w->WriteHeader();
      w->StartElement("entities");
      for (int i = 0; i < 10000; ++i) {
        w->StartElement("entity");
        w->WriteAttribute("class", "Building");
        w->WriteAttribute("flags", i);
        w->WriteAttribute("scale", 1.5f);
        w->WriteElement("state", "Idle");
        w->EndElement();
      }
      w->EndElement();
    }
    // Counts the bytes really produced, since the output length is not known beforehand.
    bytes += block->GetSize();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlWriter)->Unit(benchmark::kMillisecond);

}  // namespace
