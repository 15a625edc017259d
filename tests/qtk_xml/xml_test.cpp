/*
 * Exercises the XML parser and writer through memory blocks. For parsing, a string becomes a
 * block, the parser drives a reader's callbacks, and most tests compare the recorded event lines
 * or the error state left in the parser. For writing, a fixture collects the output in a block,
 * and its text can be read only once the writer has been released. The round-trip test joins both
 * halves: a random tree is written, parsed again and compared with events computed straight from
 * the tree, so the layout rules are stated a second time there and must change together with the
 * writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "qtk/sys/xml/dtXMLWriter.h"

using namespace QTK;

namespace {

// The size is the byte count of the string, not the length up to a zero byte, so UTF-16 input with
// embedded zeros arrives whole. An empty string gives a block of size 0 and skips the write.
RCPtr<IBlock> BlockOf(const std::string& text) {
  RCPtr<IBlock> block = CreateMemBlock();
  block->SetSize(static_cast<u32>(text.size()));
  if (!text.empty()) block->Write(0, text.data(), static_cast<u32>(text.size()));
  return block;
}

std::string TextOf(RCPtr<IBlock> block) {
  std::string text(block->GetSize(), '\0');
  if (!text.empty()) block->Read(0, text.data(), static_cast<u32>(text.size()));
  return text;
}

// Writes every event as one line: "+name(parent)[a=1,b=2]" at the start tag and
// "-name'text'" at the end tag.
class Recorder : public IXmlReader {
 public:
  // Filled as callbacks arrive, so whatever came before an exception can still be inspected
  // afterwards.
  std::vector<std::string> events;

  void ReadElement(IXmlElement* e) override {
    std::string line = std::string("+") + e->GetName() + "(" +
                       (e->GetParent() ? e->GetParent()->GetName() : "") + ")[";
    for (u32 i = 0; i < e->GetAttributeCount(); ++i) {
      if (i) line += ",";
      line += std::string(e->GetAttributeName(i)) + "=" + e->GetAttributeValue(i);
    }
    line += "]";
    // Text belongs to the end tag. No expected list contains this marker, so an element that
    // already has text at its start tag makes the comparison fail.
    if (e->GetTextLength() != 0) line += "!text at start";
    events.push_back(line);
  }
  void EndRead(IXmlElement* e) override {
    // The stored length must agree with the terminating zero, since the next line relies on
    // GetText() being a C string.
    EXPECT_EQ(std::strlen(e->GetText()), e->GetTextLength());
    events.push_back(std::string("-") + e->GetName() + "'" + e->GetText() + "'");
  }
};

// Uses a new parser per document because a parser accepts only one. An exception from Parse leaves
// this function and the recorded events are lost, so the error tests keep a Recorder of their own.
std::vector<std::string> Events(const std::string& doc) {
  Recorder r;
  CreateXmlParser()->Parse(BlockOf(doc), &r);
  return r.events;
}

using V = std::vector<std::string>;

}  // namespace

// Child events fall between the parent's two lines, and the parent's text is joined from the
// pieces around its children. In the second document r collects a line feed and tab before a, the
// same before b, and a line feed before its end tag.
TEST(XmlParser, EventOrderTextAndParents) {
  // A root with one attribute holding an empty child followed by a word.
  EXPECT_EQ(Events("<root a=\"1\"><child/>word</root>"),
            (V{"+root()[a=1]", "+child(root)[]", "-child''", "-root'word'"}));
  // Whitespace between children is the parent's text; a child's text is its own.
  EXPECT_EQ(Events("<r>\n\t<a>x</a>\n\t<b><c/>y</b>\n</r>"),
            (V{"+r()[]", "+a(r)[]", "-a'x'", "+b(r)[]", "+c(b)[]", "-c''", "-b'y'", "-r'\n\t\n\t\n'"}));
  // References arrive decoded, CDATA as plain text; comments, processing
  // instructions and the document type produce nothing.
  EXPECT_EQ(Events("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY w \"world\">]><!-- c -->"
                   "<r v=\"&lt;&amp;&#65;\">&w;<?pi x?><![CDATA[<&>]]><!--x-->&#x263A;</r>"),
            (V{"+r()[v=<&A]", "-r'world<&>\xE2\x98\xBA'"}));
  // External entities and an external document type are never read.
  EXPECT_EQ(Events("<!DOCTYPE r SYSTEM \"/etc/passwd\" [<!ENTITY e SYSTEM \"/etc/hostname\">]><r>a&e;b</r>"),
            (V{"+r()[]", "-r'ab'"}));
  // No namespace processing: prefixes stay and xmlns is an ordinary attribute.
  EXPECT_EQ(Events("<my:behavior xmlns:my=\"urn:x\" my:a=\"b\"/>"),
            (V{"+my:behavior()[xmlns:my=urn:x,my:a=b]", "-my:behavior''"}));
  // Other encodings arrive as UTF-8.
  EXPECT_EQ(Events("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xE9\">\xFC</r>"),
            (V{"+r()[n=\xC3\xA9]", "-r'\xC3\xBC'"}));
  // A byte order mark followed by two bytes per character, low byte first: 8 characters give 2 +
  // 16 = 18 bytes. The zero bytes are appended as counted strings because appending a "\0" literal
  // would add nothing.
  std::string utf16("\xFF\xFE", 2);
  for (char c : std::string("<a>z</a>")) utf16 += std::string(1, c) + std::string(1, '\0');
  EXPECT_EQ(Events(utf16), (V{"+a()[]", "-a'z'"}));
}

TEST(XmlParser, ElementGettersAndIds) {
  struct Checker : IXmlReader {
    IXmlParser* parser = nullptr;
    int checked = 0;
    void ReadElement(IXmlElement* e) override {
      // The enclosing list element also arrives here and has none of the attributes checked below.
      if (std::string(e->GetName()) != "item") return;
      StringId id;
      e->GetNameId(id);
      EXPECT_EQ(id, StringId("item"));
      EXPECT_EQ(e->GetParser(), parser);
      EXPECT_EQ(e->GetAttributeCount(), 11u);
      e->GetAttributeId(id, 0);
      EXPECT_EQ(id, StringId("comma"));
      // The item has 11 attributes with indices 0 to 10, so 11 is the first index out of range. It
      // yields the null ID, and the name and value getters yield null pointers.
      e->GetAttributeId(id, 11);
      EXPECT_EQ(id, StringId::NullString());
      EXPECT_EQ(e->GetAttributeName(11), nullptr);
      EXPECT_EQ(e->GetAttributeValue(11), nullptr);

      struct Case {
        const char* name;
        i32 asInt;
        float asFloat;
      };
      // Conversion reads the longest numeric prefix and gives 0 when there is none. A comma counts
      // as a decimal point, so "1,5,7" stops at the second comma and gives 1.5. "0x10" stops at
      // the x, "2e3" is 2 as an integer but 2000 as a float, and ".5e" drops its unfinished
      // exponent. Integers beyond the 32-bit range are clamped to its ends.
      const Case cases[] = {
          {"comma", 1, 1.5f},        {"hex", 0, 0.0f},          {"blanks", -42, -42.25f},
          {"plus", 7, 7.0f},         {"big", INT32_MAX, 1e11f}, {"small", INT32_MIN, -1e11f},
          {"word", 0, 0.0f},         {"twocommas", 1, 1.5f},    {"exp", 2, 2000.0f},
          {"inf", 0, 0.0f},          {"dot", 0, 0.5f},
          {"missing", 0, 0.0f},
      };
      for (const Case& c : cases) {
        EXPECT_EQ(e->GetAttributeInt(StringId(c.name)), c.asInt) << c.name;
        EXPECT_FLOAT_EQ(e->GetAttributeFloat(StringId(c.name)), c.asFloat) << c.name;
      }
      EXPECT_STREQ(e->GetAttribute(StringId("hex")), "0x10");
      // For a missing attribute the pointer getter returns null while the string getter returns an
      // empty string, so only the former tells missing from empty.
      EXPECT_EQ(e->GetAttribute(StringId("missing")), nullptr);
      EXPECT_EQ(e->GetAttributeString(StringId("missing")), "");
      EXPECT_EQ(e->GetAttributeString(StringId("word")), "abc");
      // Proves that the callback got this far. Without the count, a parser that never reported the
      // item would let the test pass with nothing checked.
      ++checked;
    }
    void EndRead(IXmlElement*) override {}
  } checker;
  RCPtr<IXmlParser> parser = CreateXmlParser();
  // Must be set before Parse, as the callback compares it with the element's own parser.
  checker.parser = parser.Get();
  parser->Parse(BlockOf("<list><item comma=\"1,5\" hex=\"0x10\" blanks=\"  -42.25x\" plus=\"+7\""
                        " big=\"99999999999\" small=\"-99999999999\" word=\"abc\" twocommas=\"1,5,7\""
                        " exp=\"2e3\" inf=\"inf\" dot=\".5e\"/></list>"),
                &checker);
  EXPECT_EQ(checker.checked, 1);
  EXPECT_EQ(parser->GetErrorLine(), -1);
  EXPECT_EQ(parser->GetErrorColumn(), -1);
  EXPECT_EQ(parser->GetErrorString(), nullptr);
}

TEST(XmlParser, DocumentErrorsCarryClassCodeLineAndColumn) {
  struct Case {
    std::string doc;
    const char* what;
    i32 code;
    i32 line;
    i32 column;
  };
  const Case cases[] = {
      {"<!DOCTYPE a [<!ELEMENT a (b,|c)>]><a/>", "ExXmlSyntax", 2, 1, 28},
      {"", "ExXmlNoElements", 3, 1, 0},
      {"  ", "ExXmlNoElements", 3, 1, 2},
      {"<a><1/></a>", "ExXmlInvalidToken", 4, 1, 4},
      {"<a", "ExXmlUnclosedToken", 5, 1, 0},
      {"<a>\xC3", "ExXmlPartialChar", 6, 1, 3},
      {"<a>\n  <b></c></a>", "ExXmlTagMismatch", 7, 2, 7},
      {"<a x=\"1\" x=\"2\"/>", "ExXmlDuplicateAttribute", 8, 1, 9},
      {"<a/><b/>", "ExXmlJunkAfterDocElement", 9, 1, 4},
      {"<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY e \"%p;\">]><a/>", "ExXmlParamEntityRef", 10, 1, 42},
      {"<a>&foo;</a>", "ExXmlUndefinedEntity", 11, 1, 3},
      {"<!DOCTYPE a [<!ENTITY x \"&y;\"><!ENTITY y \"&x;\">]><a>&x;</a>", "ExXmlRecursiveEntityRef", 12,
       1, 52},
      {"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</a>", "ExXmlAsyncEntity", 13, 1, 35},
      {"<a>&#0;</a>", "ExXmlBadCharRef", 14, 1, 3},
      {"<!DOCTYPE a [<!NOTATION n SYSTEM \"x\"><!ENTITY e SYSTEM \"f\" NDATA n>]><a>&e;</a>",
       "ExXmlBinaryEntityRef", 15, 1, 72},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"f\">]><a x=\"&e;\"/>", "ExXmlAttrExtrnEntityRef", 16, 1, 43},
      {" <?xml version=\"1.0\"?><a/>", "ExXmlMisplacedXmlPi", 17, 1, 1},
      {"<?xml version=\"1.0\" encoding=\"klingon\"?><a/>", "ExXmlUnknownEncoding", 18, 1, 30},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "ExXmlIncorectEncoding", 19, 1, 30},
      {"<a><![CDATA[x", "ExXmlUnclosedCDataSection", 20, 1, 13},
      {"<?xml version=\"1.0\" foo=\"x\"?><a/>", "ExXmlException", 30, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    RCPtr<IXmlParser> parser = CreateXmlParser();
    Recorder r;
    try {
      parser->Parse(BlockOf(c.doc), &r);
      ADD_FAILURE() << "no exception";
    } catch (const XML::ExXmlException& e) {
      EXPECT_EQ(e.What(), c.what);
      // This is the source line of the throw, not a line of the document. The document position is
      // read from the parser below.
      EXPECT_NE(e.GetLine(), 0);
    }
    // The parser keeps its error state after the exception has left Parse. The code is read
    // through the concrete class, so the cast depends on CreateXmlParser returning a CXmlParser.
    EXPECT_EQ(static_cast<CXmlParser*>(parser.Get())->GetErrorCode(), c.code);
    ASSERT_NE(parser->GetErrorString(), nullptr);
    EXPECT_STREQ(parser->GetErrorString(), GetXmlErrorMessage(c.code));
    EXPECT_EQ(parser->GetErrorLine(), c.line);
    EXPECT_EQ(parser->GetErrorColumn(), c.column);
  }
  EXPECT_STREQ(GetXmlErrorMessage(7), "mismatched tag");
  EXPECT_STREQ(GetXmlErrorMessage(36), "parsing finished");
  EXPECT_STREQ(GetXmlErrorMessage(40), "prefix must not be bound to one of the reserved namespace names");
  // Messages exist for codes 1 to 40, so 0 and 41 test the first value outside each end.
  EXPECT_EQ(GetXmlErrorMessage(0), nullptr);
  EXPECT_EQ(GetXmlErrorMessage(41), nullptr);
}

TEST(XmlParser, EveryErrorCodeHasItsClass) {
  const char* const classes[] = {
      "ExXmlNoMemory", "ExXmlSyntax", "ExXmlNoElements", "ExXmlInvalidToken", "ExXmlUnclosedToken",
      "ExXmlPartialChar", "ExXmlTagMismatch", "ExXmlDuplicateAttribute", "ExXmlJunkAfterDocElement",
      "ExXmlParamEntityRef", "ExXmlUndefinedEntity", "ExXmlRecursiveEntityRef", "ExXmlAsyncEntity",
      "ExXmlBadCharRef", "ExXmlBinaryEntityRef", "ExXmlAttrExtrnEntityRef", "ExXmlMisplacedXmlPi",
      "ExXmlUnknownEncoding", "ExXmlIncorectEncoding", "ExXmlUnclosedCDataSection",
      "ExXmlExternalEntityHandling", "ExXmlNotStandalone", "ExXmlUnexpectedState", "ExXmlEntityDeclaredInPe",
      "ExXmlFeatureRequestedInDtd", "ExXmlCantChangeFeatureOnceParsing", "ExXmlUnboundPrefix"};
  // Runs past both ends of the table. Code 1 maps to classes[0] and code 27 to classes[26]; every
  // other code falls back to the base class.
  for (i32 code = -1; code <= 45; ++code) {
    SCOPED_TRACE(code);
    const std::string expected = code >= 1 && code <= 27 ? classes[code - 1] : "ExXmlException";
    try {
      XML::ThrowXmlError(code);
    } catch (const XML::ExXmlException& e) {
      EXPECT_EQ(e.What(), expected);
      EXPECT_NE(std::string(e.GetFile()).find("dtXMLParser"), std::string::npos);
      const XML::ExXmlException copy(e);  // copies keep the throw site
      EXPECT_EQ(copy.GetLine(), e.GetLine());
    }
    // Messages reach further than classes: codes 28 to 40 have a text but throw the general
    // ExXmlException.
    EXPECT_EQ(GetXmlErrorMessage(code) != nullptr, code >= 1 && code <= 40);
  }
}

TEST(XmlParser, ErrorStopsWithoutEndReadForOpenElements) {
  Recorder r;
  RCPtr<IXmlParser> parser = CreateXmlParser();
  // The end tag of d meets the open element c. By then b has been opened and closed, so both of
  // its events are already recorded.
  EXPECT_THROW(parser->Parse(BlockOf("<a><b>x</b><c>y</d></a>"), &r), XML::ExXmlTagMismatch);
  // The earlier calls stand; c and a never get EndRead.
  EXPECT_EQ(r.events, (V{"+a()[]", "+b(a)[]", "-b'x'", "+c(a)[]"}));
  EXPECT_STREQ(parser->GetErrorString(), "mismatched tag");
}

TEST(XmlParser, SecondParseAndNullArguments) {
  RCPtr<IXmlParser> parser = CreateXmlParser();
  Recorder r;
  parser->Parse(BlockOf("<a/>"), &r);
  EXPECT_EQ(parser->GetErrorLine(), -1);
  try {
    // A parser is used up by its first document, even a successful one. The second call fails and
    // replaces the clean error state with code 36, "parsing finished".
    parser->Parse(BlockOf("<a/>"), &r);
    ADD_FAILURE() << "no exception";
  } catch (const XML::ExXmlException& e) {
    EXPECT_EQ(e.What(), "ExXmlException");
  }
  EXPECT_STREQ(parser->GetErrorString(), "parsing finished");

  RCPtr<IXmlParser> fresh = CreateXmlParser();
  // Null arguments are rejected before the parser is touched, with an exception class of their
  // own.
  EXPECT_THROW(fresh->Parse(RCPtr<IBlock>(), &r), XML::ExXmlInvalidPointer);
  EXPECT_THROW(fresh->Parse(BlockOf("<a/>"), nullptr), XML::ExXmlInvalidPointer);
  // The parser is still unused and reads a document afterwards.
  fresh->Parse(BlockOf("<a/>"), &r);
}

TEST(XmlParser, EntityAmplificationIsRefused) {
  std::string doc = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  // Each entity refers ten times to the one before it, so a11 would expand to 10 to the power 11
  // copies of a0 from a document of about a kilobyte. The parse has to stop with an error instead
  // of expanding it.
  for (int i = 1; i < 12; ++i) {
    doc += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&a" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><r>&a11;</r>";
  RCPtr<IXmlParser> parser = CreateXmlParser();
  Recorder r;
  EXPECT_THROW(parser->Parse(BlockOf(doc), &r), XML::ExXmlException);
  // Codes above 40 have no message of ours.
  EXPECT_GT(static_cast<CXmlParser*>(parser.Get())->GetErrorCode(), 40);
  // A failed parse can thus have no error string, so a caller must not take null here as success.
  EXPECT_EQ(parser->GetErrorString(), nullptr);
}

// The reader throws a plain std::string, a type unrelated to the XML exceptions, to show that
// Parse neither wraps nor replaces what a callback throws.
TEST(XmlParser, ReaderExceptionsPassUnchanged) {
  struct Thrower : IXmlReader {
    int ends = 0;
    void ReadElement(IXmlElement* e) override {
      if (std::string(e->GetName()) == "bad") throw std::string("reader failed");
    }
    void EndRead(IXmlElement*) override { ++ends; }
  } thrower;
  RCPtr<IXmlParser> parser = CreateXmlParser();
  try {
    parser->Parse(BlockOf("<a><ok/><bad><x/></bad><y/></a>"), &thrower);
    ADD_FAILURE() << "no exception";
  } catch (const std::string& s) {
    EXPECT_EQ(s, "reader failed");
  }
  EXPECT_EQ(thrower.ends, 1);  // only "ok"; nothing after the failure is delivered

  // The same rule for the end callback, here with one of the library's own exception types.
  struct EndThrower : IXmlReader {
    void ReadElement(IXmlElement*) override {}
    void EndRead(IXmlElement*) override { QTK_THROW(ExCritical("end")); }
  } endThrower;
  EXPECT_THROW(CreateXmlParser()->Parse(BlockOf("<a><b/></a>"), &endThrower), ExCritical);
}

TEST(XmlParser, DeepAndLargeDocuments) {
  // Deep nesting and long texts make the library grow its buffers.
  std::string doc;
  for (int i = 0; i < 2000; ++i) doc += "<e" + std::to_string(i % 7) + " i=\"" + std::to_string(i) + "\">";
  doc += std::string(100000, 't');
  // Counts down so that the end tags mirror the start tags; the names repeat every 7 levels and
  // would not match in any other order.
  for (int i = 1999; i >= 0; --i) doc += "</e" + std::to_string(i % 7) + ">";
  struct Depth : IXmlReader {
    int depth = 0, maxDepth = 0;
    size_t innerText = 0;
    void ReadElement(IXmlElement* e) override {
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      // The root is reported at depth 1 with i=0, so the attribute always trails the depth by one.
      EXPECT_EQ(e->GetAttributeInt(StringId("i")), depth - 1);
    }
    void EndRead(IXmlElement* e) override {
      // True only for the innermost element. Its end lowers depth to 1999 while maxDepth stays at
      // 2000, so the outer elements never overwrite innerText.
      if (depth == maxDepth) innerText = e->GetTextLength();
      --depth;
    }
  } reader;
  CreateXmlParser()->Parse(BlockOf(doc), &reader);
  EXPECT_EQ(reader.maxDepth, 2000);
  EXPECT_EQ(reader.innerText, 100000u);
}

// ---------------------------------------------------------------------------
// Writer

namespace {
// The block must be declared before the writer, because members are initialised in that order and
// the writer's stream is built on the block.
struct WriterFixture {
  RCPtr<IBlock> block = CreateMemBlock();
  RCPtr<IXmlWriter> writer = CreateXmlWriter(CreateWriteStream(block));
  // Ends the writing: the writer is gone afterwards and must not be used again.
  std::string Text() {
    writer.Release();  // the stream cuts the block back to what was written
    return TextOf(block);
  }
};
}  // namespace

// An element without text puts each child on its own line, indented by one tab per level, while
// text keeps the end tag on the same line. An element with no content closes as an empty tag.
// Floats are written with six decimals.
TEST(XmlWriter, LayoutOfNestedElements) {
  WriterFixture f;
  f.writer->WriteHeader();
  f.writer->StartElement("root");
  f.writer->WriteAttribute("n", 3);
  f.writer->WriteAttribute(StringId("f"), 0.5f);
  f.writer->StartElement(std::string("empty"));
  f.writer->WriteAttribute("a", "b");
  f.writer->EndElement();
  f.writer->StartElement(StringId("text"));
  f.writer->WriteText("hello");
  f.writer->EndElement();
  f.writer->StartElement("mid");
  f.writer->WriteElement("leaf", -17);
  f.writer->WriteElement(StringId("word"), StringId("w"));
  f.writer->StartElement("bare");
  f.writer->EndElement();
  f.writer->EndElement();
  f.writer->EndElement();
  f.writer->Flush();
  EXPECT_EQ(f.Text(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<root n=\"3\" f=\"0.500000\">\n"
            "\t<empty a=\"b\"/>\n"
            "\t<text>hello</text>\n"
            "\t<mid>\n"
            "\t\t<leaf>-17</leaf>\n"
            "\t\t<word>w</word>\n"
            "\t\t<bare/>\n"
            "\t</mid>\n"
            "</root>");
}

// Attribute values are escaped in two ways: markup characters become entities, while double
// quotes, backslashes, line feeds and carriage returns become backslash sequences, a double quote
// turning into \'. Element names get entities too. WriteText and WriteRaw pass their argument
// through unchanged, so the caller must supply valid markup.
TEST(XmlWriter, EscapingAndValueFormats) {
  WriterFixture f;
  f.writer->StartElement("a&b");
  f.writer->WriteAttribute("q", "say \"hi\" & <go>\\\n\r");
  f.writer->WriteAttribute(StringId("big"), 1e30f);
  f.writer->WriteAttribute("neg", -2.25f);
  f.writer->WriteAttribute("min", INT32_MIN);
  f.writer->WriteText("raw \" & < text");
  f.writer->WriteRaw("<!--r-->");
  f.writer->EndElement();
  EXPECT_EQ(f.Text(),
            "<a&amp;b q=\"say \\'hi\\' &amp; &lt;go&gt;\\\\\\n\\r\""
            " big=\"1000000015047466219876688855040.000000\" neg=\"-2.250000\""
            " min=\"-2147483648\">raw \" & < text<!--r--></a&amp;b>");
}

// Surplus EndElement calls, before the root and after it, are ignored, and so is text outside any
// element.
TEST(XmlWriter, CallsWithoutOpenElementWriteNothing) {
  WriterFixture f;
  f.writer->EndElement();
  f.writer->WriteText("lost");
  f.writer->StartElement("a");
  f.writer->EndElement();
  f.writer->EndElement();
  EXPECT_EQ(f.Text(), "<a/>");
}

// Releasing the writer closes nothing. The start tag of a was completed when b began, but b's own
// stays without its closing bracket, since only later content or EndElement would finish it.
TEST(XmlWriter, DestructionLeavesElementsOpen) {
  WriterFixture f;
  f.writer->StartElement("a");
  f.writer->StartElement("b");
  EXPECT_EQ(f.Text(), "<a>\n\t<b");
}

namespace {

// A document model for the round trip: attributes in order, an optional text
// written before the children, and the children.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Kept apart from text because the text may be empty: calling WriteText at all, even with an
  // empty string, is expected to switch off the line layout for the children.
  bool hasText = false;
  std::string text;
  std::vector<Node> children;
};

// Draws everything from one seeded generator, so the seed shown in a failure trace rebuilds the
// same tree.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : m_rng(seed) {}

  Node Make(int depth) {
    static const char* const names[] = {"a", "entity", "my:part", "x_1", "b.c", "\xC3\xA9t\xC3\xA9"};
    Node n;
    n.name = names[m_rng() % 6];
    const int attrs = static_cast<int>(m_rng() % 4);
    // Numbered names keep the attributes of an element distinct; a repeated name would be a parse
    // error.
    for (int i = 0; i < attrs; ++i) n.attributes.emplace_back("k" + std::to_string(i), Text(8, false));
    n.hasText = m_rng() % 3 == 0;
    if (n.hasText) n.text = Text(12, true);
    // The root has depth 0, so nodes reach depth 4 at most, giving five levels with up to three
    // children per node.
    if (depth < 4) {
      const int children = static_cast<int>(m_rng() % 4);
      for (int i = 0; i < children; ++i) n.children.push_back(Make(depth + 1));
    }
    return n;
  }

 private:
  // Builds 0 to max pieces, which may be more bytes than max because some pieces are multi-byte
  // UTF-8. The pieces leave out characters that would not read back unchanged, such as &, <, the
  // double quote and the backslash.
  std::string Text(size_t max, bool inText) {
    // Tabs only in texts: XML turns a tab in an attribute value into a blank.
    static const char* const pieces[] = {"a", "Z", " ", "0", "9", ",", ".", "'", "=", "/", "\xC3\xA9",
                                         "\xE2\x82\xAC", "-", "\t"};
    std::string s;
    const size_t n = m_rng() % (max + 1);
    // The tab must stay last in the table: the range of 14 includes it for texts and 13 leaves it
    // out for attributes.
    for (size_t i = 0; i < n; ++i) s += pieces[m_rng() % (inText ? 14 : 13)];
    return s;
  }
  std::mt19937 m_rng;
};

// Picks at random between overloads that must produce the same output, so the expected events need
// not know which one was used.
void Write(IXmlWriter& w, const Node& n, std::mt19937& rng) {
  // WriteElement takes only a name and a value, so it can stand in only for a node with text and
  // neither attributes nor children.
  if (n.attributes.empty() && n.children.empty() && n.hasText && rng() % 2) {
    w.WriteElement(n.name.c_str(), n.text.c_str());
    return;
  }
  if (rng() % 2) w.StartElement(n.name); else w.StartElement(StringId(n.name.c_str()));
  for (const auto& [name, value] : n.attributes) {
    if (rng() % 2) w.WriteAttribute(name.c_str(), value.c_str());
    else w.WriteAttribute(StringId(name.c_str()), value);
  }
  // Text has to come before the children, the order the expected events assume.
  if (n.hasText) w.WriteText(n.text);
  for (const Node& c : n.children) Write(w, c, rng);
  w.EndElement();
}

// The events the reader must see, the writer's layout included: a parent without
// text gets a line feed and one tab per depth before each child and before its
// end tag.
void Expect(const Node& n, const std::string& parent, size_t depth, V& out) {
  std::string line = "+" + n.name + "(" + parent + ")[";
  for (size_t i = 0; i < n.attributes.size(); ++i)
    line += (i ? "," : "") + n.attributes[i].first + "=" + n.attributes[i].second;
  out.push_back(line + "]");
  // Collects the parent's text while the children's events are emitted, and the end line goes out
  // last. A root with two children and no text of its own ends up with line feed, tab, line feed,
  // tab, line feed.
  std::string text = n.text;
  for (const Node& c : n.children) {
    if (!n.hasText) text += "\n" + std::string(depth + 1, '\t');
    Expect(c, n.name, depth + 1, out);
  }
  // An element without children is written as an empty tag and gets no line feed before its end.
  if (!n.hasText && !n.children.empty()) text += "\n" + std::string(depth, '\t');
  out.push_back("-" + n.name + "'" + text + "'");
}

}  // namespace

TEST(XmlWriter, WrittenDocumentsReadBackToTheSameEvents) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    TreeMaker maker(seed);
    const Node root = maker.Make(0);
    WriterFixture f;
    f.writer->WriteHeader();
    std::mt19937 rng(seed);
    Write(*f.writer, root, rng);
    const std::string doc = f.Text();
    V expected;
    Expect(root, "", 0, expected);
    // Stops at the first seed that differs and prints the document, since later seeds would add
    // little.
    ASSERT_EQ(Events(doc), expected) << doc;
  }
}

TEST(XmlWriter, TypedValuesReadBackThroughTheGetters) {
  WriterFixture f;
  f.writer->StartElement("v");
  f.writer->WriteAttribute("i", -123456);
  // 3.75 is exact in binary and fits in six decimals, so the written text loses nothing.
  f.writer->WriteAttribute(StringId("f"), 3.75f);
  f.writer->WriteAttribute(StringId("s"), StringId("name"));
  f.writer->EndElement();
  struct Check : IXmlReader {
    bool seen = false;
    void ReadElement(IXmlElement* e) override {
      EXPECT_EQ(e->GetAttributeInt(StringId("i")), -123456);
      EXPECT_FLOAT_EQ(e->GetAttributeFloat(StringId("f")), 3.75f);
      EXPECT_STREQ(e->GetAttribute(StringId("s")), "name");
      seen = true;
    }
    void EndRead(IXmlElement*) override {}
  } check;
  CreateXmlParser()->Parse(BlockOf(f.Text()), &check);
  EXPECT_TRUE(check.seen);
}

TEST(XmlParser, BlockFailuresPassThrough) {
  struct FailingBlock : CMemBlock {
    // Only reading fails; the size of 10 set below still holds, so the parser sees a document that
    // is not empty and tries to read it.
    void Read(u32, void*, u32) override { QTK_THROW(FS::ExAccessDenied()); }
  };
  RCPtr<IBlock> block = new FailingBlock();
  block->SetSize(10);
  Recorder r;
  RCPtr<IXmlParser> parser = CreateXmlParser();
  EXPECT_THROW(parser->Parse(block, &r), FS::ExAccessDenied);
  EXPECT_TRUE(r.events.empty());
  // Checked while the parser is still alive: the one remaining reference is the local pointer, so
  // the exception left none behind.
  EXPECT_EQ(block->GetRefCount(), 1u);  // the parser let go of the block
}
