#include "qtk/sys/xml/dtXMLParser.h"

#include <expat.h>
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {

// Expat's memory goes through the process allocator. Each block carries its size
// in a header in front of the pointer handed out, so that reallocation copies the
// smaller of the old and new sizes. The header is 16 bytes rather than one word so
// that the pointer keeps the alignment malloc gives on x86-64.
constexpr size_t kHeader = 16;

void* XmlMalloc(size_t size) {
  if (size > UINT32_MAX - kHeader) return nullptr;
  u8* raw = static_cast<u8*>(Alloc(size + kHeader));
  if (!raw) return nullptr;
  const u32 stored = static_cast<u32>(size);
  std::memcpy(raw, &stored, sizeof stored);
  return raw + kHeader;
}

void XmlFree(void* block) {
  if (block) Free(static_cast<u8*>(block) - kHeader);
}

void* XmlRealloc(void* block, size_t size) {
  if (!block) return XmlMalloc(size);
  void* fresh = XmlMalloc(size);
  if (!fresh) return nullptr;  // the old block stays valid, as realloc leaves it
  u32 old;
  std::memcpy(&old, static_cast<u8*>(block) - kHeader, sizeof old);
  std::memcpy(fresh, block, old < size ? old : size);
  XmlFree(block);
  return fresh;
}

const XML_Memory_Handling_Suite kMemorySuite = {XmlMalloc, XmlRealloc, XmlFree};

const char* const kMessages[40] = {
    "out of memory",
    "syntax error",
    "no element found",
    "not well-formed (invalid token)",
    "unclosed token",
    "partial character",
    "mismatched tag",
    "duplicate attribute",
    "junk after document element",
    "illegal parameter entity reference",
    "undefined entity",
    "recursive entity reference",
    "asynchronous entity",
    "reference to invalid character number",
    "reference to binary entity",
    "reference to external entity in attribute",
    "XML or text declaration not at start of entity",
    "unknown encoding",
    "encoding specified in XML declaration is incorrect",
    "unclosed CDATA section",
    "error in processing external entity reference",
    "document is not standalone",
    "unexpected parser state - please send a bug report",
    "entity declared in parameter entity",
    "requested feature requires XML_DTD support in Expat",
    "cannot change setting once parsing has begun",
    "unbound prefix",
    "must not undeclare prefix",
    "incomplete markup in parameter entity",
    "XML declaration not well-formed",
    "text declaration not well-formed",
    "illegal character(s) in public id",
    "parser suspended",
    "parser not suspended",
    "parsing aborted",
    "parsing finished",
    "cannot suspend in external parameter entity",
    "reserved prefix (xml) must not be undeclared or bound to another namespace name",
    "reserved prefix (xmlns) must not be declared or undeclared",
    "prefix must not be bound to one of the reserved namespace names",
};

}  // namespace

[[noreturn]] void XML::ThrowXmlError(i32 code) {
  switch (code) {
    case 1: QTK_THROW(XML::ExXmlNoMemory());
    case 2: QTK_THROW(XML::ExXmlSyntax());
    case 3: QTK_THROW(XML::ExXmlNoElements());
    case 4: QTK_THROW(XML::ExXmlInvalidToken());
    case 5: QTK_THROW(XML::ExXmlUnclosedToken());
    case 6: QTK_THROW(XML::ExXmlPartialChar());
    case 7: QTK_THROW(XML::ExXmlTagMismatch());
    case 8: QTK_THROW(XML::ExXmlDuplicateAttribute());
    case 9: QTK_THROW(XML::ExXmlJunkAfterDocElement());
    case 10: QTK_THROW(XML::ExXmlParamEntityRef());
    case 11: QTK_THROW(XML::ExXmlUndefinedEntity());
    case 12: QTK_THROW(XML::ExXmlRecursiveEntityRef());
    case 13: QTK_THROW(XML::ExXmlAsyncEntity());
    case 14: QTK_THROW(XML::ExXmlBadCharRef());
    case 15: QTK_THROW(XML::ExXmlBinaryEntityRef());
    case 16: QTK_THROW(XML::ExXmlAttrExtrnEntityRef());
    case 17: QTK_THROW(XML::ExXmlMisplacedXmlPi());
    case 18: QTK_THROW(XML::ExXmlUnknownEncoding());
    case 19: QTK_THROW(XML::ExXmlIncorectEncoding());
    case 20: QTK_THROW(XML::ExXmlUnclosedCDataSection());
    case 21: QTK_THROW(XML::ExXmlExternalEntityHandling());
    case 22: QTK_THROW(XML::ExXmlNotStandalone());
    case 23: QTK_THROW(XML::ExXmlUnexpectedState());
    case 24: QTK_THROW(XML::ExXmlEntityDeclaredInPe());
    case 25: QTK_THROW(XML::ExXmlFeatureRequestedInDtd());
    case 26: QTK_THROW(XML::ExXmlCantChangeFeatureOnceParsing());
    case 27: QTK_THROW(XML::ExXmlUnboundPrefix());
    default: QTK_THROW(XML::ExXmlException());
  }
}

namespace {

// The "C" locale for number parsing, whatever the process locale is.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// A held buffer from the process allocator, freed on every way out of Parse.
struct Buffer {
  explicit Buffer(u32 size) : data(static_cast<char*>(Alloc(size ? size : 1))) {}
  ~Buffer() { Free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  char* data;
};

}  // namespace

const char* GetXmlErrorMessage(i32 code) {
  return code >= 1 && code <= 40 ? kMessages[code - 1] : nullptr;
}

// ---------------------------------------------------------------------------
// Elements

void CXmlElement::Start(StringId name, CXmlElement* parent, const char** attributes) {
  m_nameId = name;
  m_parent = parent;
  m_text.clear();
  m_attributes.clear();
  m_values.clear();
  if (!attributes) return;
  for (const char** a = attributes; a[0]; a += 2) {
    m_attributes.push_back(Attribute{m_parser->NameId(a[0]), static_cast<u32>(m_values.size())});
    m_values.append(a[1]);
    m_values.push_back('\0');
  }
}

IXmlParser* CXmlElement::GetParser() { return m_parser; }

void CXmlElement::GetAttributeId(StringId& id, u32 index) {
  id = index < m_attributes.size() ? m_attributes[index].id : StringId::NullString();
}

const char* CXmlElement::GetAttribute(StringId id) {
  for (const Attribute& a : m_attributes) {
    if (a.id == id) return m_values.data() + a.value;
  }
  return nullptr;
}

i32 CXmlElement::GetAttributeInt(StringId id) {
  const char* value = GetAttribute(id);
  if (!value) return 0;
  errno = 0;
  const long long n = strtoll_l(value, nullptr, 10, CLocale());
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<i32>(n);
}

float CXmlElement::GetAttributeFloat(StringId id) {
  const char* value = GetAttribute(id);
  if (!value) return 0.0f;
  // Only the decimal form is read (blanks, sign, digits, point, exponent), as the
  // data's own runtime did: "0x10" reads 0 and "inf" reads 0. The first ',' of
  // the value counts as '.', so "1,5" reads 1.5.
  const char* comma = std::strchr(value, ',');
  auto at = [&](const char* c) { return c == comma ? '.' : *c; };
  const char* c = value;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  std::string number;
  if (*c == '+' || *c == '-') number += *c++;
  bool digits = false;
  while (*c >= '0' && *c <= '9') number += *c++, digits = true;
  if (at(c) == '.') {
    number += '.';
    ++c;
    while (*c >= '0' && *c <= '9') number += *c++, digits = true;
  }
  if (!digits) return 0.0f;
  if (*c == 'e' || *c == 'E') {
    size_t k = 1;
    if (c[k] == '+' || c[k] == '-') ++k;
    if (c[k] >= '0' && c[k] <= '9') {
      number.append(c, k);
      c += k;
      while (*c >= '0' && *c <= '9') number += *c++;
    }
  }
  // The library's conversion rounds as strtof does; out of range (where strtof
  // gives infinity, or a denormal or zero) the C library decides.
  const char* first = number.data();
  if (*first == '+') ++first;
  float result = 0.0f;
  const std::from_chars_result read = std::from_chars(first, number.data() + number.size(), result);
  if (read.ec == std::errc() && read.ptr == number.data() + number.size()) return result;
  return strtof_l(number.c_str(), nullptr, CLocale());
}

std::string CXmlElement::GetAttributeString(StringId id) {
  const char* value = GetAttribute(id);
  return value ? std::string(value) : std::string();
}

const char* CXmlElement::GetAttributeName(u32 index) {
  return index < m_attributes.size() ? m_attributes[index].id.c_str() : nullptr;
}

const char* CXmlElement::GetAttributeValue(u32 index) {
  return index < m_attributes.size() ? m_values.data() + m_attributes[index].value : nullptr;
}

// ---------------------------------------------------------------------------
// Parser

// The library's callbacks. An exception may not unwind through the C library:
// it is caught here, the parse is stopped, and Parse throws it again.
struct CXmlParser::Callbacks {
  static void Start(void* user, const XML_Char* name, const XML_Char** attributes) {
    CXmlParser* self = static_cast<CXmlParser*>(user);
    if (self->m_pending) return;
    try {
      CXmlElement* parent = self->m_stack.empty() ? nullptr : self->m_stack.back();
      CXmlElement* element;
      if (self->m_spare.empty()) {
        element = new CXmlElement(self);
      } else {
        element = self->m_spare.back();
        self->m_spare.pop_back();
      }
      try {
        self->m_stack.push_back(element);
      } catch (...) {
        delete element;
        throw;
      }
      element->Start(self->NameId(name), parent, attributes);
      self->m_reader->ReadElement(element);
    } catch (...) {
      self->Abort();
    }
  }

  static void End(void* user, const XML_Char*) {
    CXmlParser* self = static_cast<CXmlParser*>(user);
    if (self->m_pending) return;
    try {
      if (self->m_stack.empty()) QTK_THROW(XML::ExXmlStackError());
      CXmlElement* element = self->m_stack.back();
      self->m_reader->EndRead(element);
      self->m_stack.pop_back();
      try {
        self->m_spare.push_back(element);
      } catch (...) {
        delete element;
        throw;
      }
    } catch (...) {
      self->Abort();
    }
  }

  static void Text(void* user, const XML_Char* data, int length) {
    CXmlParser* self = static_cast<CXmlParser*>(user);
    if (self->m_pending || self->m_stack.empty() || length <= 0) return;
    try {
      self->m_stack.back()->AppendText(data, static_cast<size_t>(length));
    } catch (...) {
      self->Abort();
    }
  }
};

void CXmlParser::Abort() {
  m_pending = std::current_exception();
  XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

CXmlParser::CXmlParser() {
  m_stack.reserve(8);
  XML_Parser p = XML_ParserCreate_MM(nullptr, &kMemorySuite, nullptr);
  if (!p) QTK_THROW(XML::ExXmlNoMemory());
  // Expat's protection against entity amplification stays at its defaults.
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, &Callbacks::Start, &Callbacks::End);
  XML_SetCharacterDataHandler(p, &Callbacks::Text);
  m_parser = p;
}

CXmlParser::~CXmlParser() {
  DestroyOpenElements();
  for (CXmlElement* element : m_spare) delete element;
  XML_ParserFree(static_cast<XML_Parser>(m_parser));
}

StringId CXmlParser::NameId(const char* name) {
  // FNV-1a over the bytes, taken with the length in one pass.
  u32 hash = 2166136261u;
  const char* c = name;
  for (; *c; ++c) hash = (hash ^ static_cast<u8>(*c)) * 16777619u;
  const u32 length = static_cast<u32>(c - name);
  if (m_names.empty()) m_names.resize(kNameCacheSize);
  CachedName& slot = m_names[hash & (kNameCacheSize - 1)];
  if (slot.used && slot.hash == hash && slot.length == length && std::memcmp(slot.id.c_str(), name, length) == 0)
    return slot.id;
  slot.id = StringId(name, length);
  slot.hash = hash;
  slot.length = length;
  slot.used = true;
  return slot.id;
}

void CXmlParser::DestroyOpenElements() {
  for (CXmlElement* element : m_stack) delete element;
  m_stack.clear();
}

const char* CXmlParser::GetErrorString() { return GetXmlErrorMessage(m_errorCode); }

void CXmlParser::Parse(RCPtr<IBlock> block, IXmlReader* reader) {
  if (!block || !reader) QTK_THROW(XML::ExXmlInvalidPointer());
  m_reader = reader;
  const u32 size = block->GetSize();

  // The block is read straight into the library's own buffer: one final piece
  // in the normal case; a block beyond the library's int length goes in pieces,
  // the last one marked final.
  XML_Parser p = static_cast<XML_Parser>(m_parser);
  constexpr u32 kPiece = 1u << 30;
  u32 done = 0;
  XML_Status status = XML_STATUS_OK;
  try {
    do {
      const u32 piece = size - done > kPiece ? kPiece : size - done;
      const bool last = done + piece == size;
      void* into = XML_GetBuffer(p, static_cast<int>(piece ? piece : 1));
      if (!into) {
        // The library reports its own failure (out of memory, or a parser that
        // has finished) through the error code below.
        status = XML_STATUS_ERROR;
        break;
      }
      if (piece) block->Read(done, into, piece);
      status = XML_ParseBuffer(p, static_cast<int>(piece), last ? 1 : 0);
      done += piece;
    } while (status == XML_STATUS_OK && done < size);
  } catch (...) {
    m_reader = nullptr;
    throw;
  }
  block.Release();
  m_reader = nullptr;

  if (m_pending) {
    // The reader (or the stack check) failed: its exception leaves unchanged.
    DestroyOpenElements();
    std::exception_ptr pending = m_pending;
    m_pending = nullptr;
    std::rethrow_exception(pending);
  }
  if (status != XML_STATUS_OK) {
    m_errorCode = static_cast<i32>(XML_GetErrorCode(p));
    m_errorLine = static_cast<i32>(XML_GetCurrentLineNumber(p));
    m_errorColumn = static_cast<i32>(XML_GetCurrentColumnNumber(p));
    DestroyOpenElements();
    XML::ThrowXmlError(m_errorCode);
  }
  m_errorCode = 0;
  m_errorLine = -1;
  m_errorColumn = -1;
}

void CreateXmlParser(RCPtr<IXmlParser>& parser) { parser = new CXmlParser(); }

RCPtr<IXmlParser> CreateXmlParser() {
  RCPtr<IXmlParser> parser;
  CreateXmlParser(parser);
  return parser;
}

}  // namespace QTK
