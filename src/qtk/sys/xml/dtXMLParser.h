// The event-driven XML reader over Expat. A component that reads XML implements
// IXmlReader, creates a parser with CreateXmlParser and hands it the document
// block: the parser calls ReadElement at each start tag and EndRead at each end
// tag, and keeps no tree; only the chain of open elements exists at any time.
// Element and attribute names are interned, so readers dispatch on ids.
#pragma once
#include <exception>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IXmlParser;

// One element as the reader sees it; valid only during the reader's call. The
// parent of an element lives at least as long as the element.
class IXmlElement {
 public:
  virtual ~IXmlElement() = default;
  // The parser that made the element (no reference added).
  virtual IXmlParser* GetParser() = 0;
  virtual const char* GetName() = 0;
  virtual void GetNameId(StringId& id) = 0;
  // Null for the root element.
  virtual IXmlElement* GetParent() = 0;
  // The id of the attribute at the 0-based index; StringId::NullString() when the
  // index is out of range.
  virtual void GetAttributeId(StringId& id, u32 index) = 0;
  // The value of the first attribute with the id, or null.
  virtual const char* GetAttribute(StringId id) = 0;
  // The value read as a decimal integer the way the C library's atoi does (leading
  // blanks and a sign accepted, reading stops at the first non-digit); a value out
  // of the i32 range gives the nearest limit. 0 when the attribute is missing.
  virtual i32 GetAttributeInt(StringId id) = 0;
  // The value read as the C library's atof does in the "C" locale, after its first
  // ',' became '.' (so "1,5" reads 1.5). 0.0 when the attribute is missing.
  virtual float GetAttributeFloat(StringId id) = 0;
  // The value, or an empty string when the attribute is missing.
  virtual std::string GetAttributeString(StringId id) = 0;
  virtual u32 GetAttributeCount() = 0;
  // Null when the index is out of range.
  virtual const char* GetAttributeName(u32 index) = 0;
  virtual const char* GetAttributeValue(u32 index) = 0;
  // The character data collected so far (complete in EndRead).
  virtual const char* GetText() = 0;
  virtual u32 GetTextLength() = 0;
};

// Implemented by the components that read XML.
class IXmlReader {
 public:
  // At each start tag, before any content of the element; its text is empty.
  virtual void ReadElement(IXmlElement* element) = 0;
  // At each end tag (for an empty-element tag right after ReadElement), before the
  // element is destroyed; its text is complete.
  virtual void EndRead(IXmlElement* element) = 0;

 protected:
  ~IXmlReader() = default;
};

class IXmlParser : public virtual IRefCounted {
 public:
  // Parses the whole block, calling the reader. Document errors throw the
  // XML::ExXml... class of the library's error code (see below); exceptions of
  // the block and of the reader pass through unchanged.
  virtual void Parse(RCPtr<IBlock> block, IXmlReader* reader) = 0;
  // The message of the last error when its code lies between 1 and 40, else null.
  virtual const char* GetErrorString() = 0;
  // The line and column of the last error; -1 after a successful parse.
  virtual i32 GetErrorLine() = 0;
  virtual i32 GetErrorColumn() = 0;
};

// A new parser; one parser reads one document (a second Parse fails with
// "parsing finished").
void CreateXmlParser(RCPtr<IXmlParser>& parser);
RCPtr<IXmlParser> CreateXmlParser();

// The message of an XML library error code between 1 and 40, else null.
const char* GetXmlErrorMessage(i32 code);

namespace XML {

#define QTK_XML_DECLARE_EXCEPTION(Name, Base)            \
  class Name : public Base {                             \
   public:                                               \
    std::string What() const override { return #Name; } \
  }

// The base of every XML failure; also thrown for the library codes that have no
// class of their own.
class ExXmlException : public ::QTK::Exception {
 public:
  std::string What() const override { return "ExXmlException"; }
};
QTK_XML_DECLARE_EXCEPTION(ExXmlNoMemory, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlSyntax, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlNoElements, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlInvalidToken, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUnclosedToken, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlPartialChar, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlTagMismatch, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlDuplicateAttribute, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlJunkAfterDocElement, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlParamEntityRef, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUndefinedEntity, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlRecursiveEntityRef, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlAsyncEntity, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlBadCharRef, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlBinaryEntityRef, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlAttrExtrnEntityRef, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlMisplacedXmlPi, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUnknownEncoding, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlIncorectEncoding, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUnclosedCDataSection, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlExternalEntityHandling, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlNotStandalone, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUnexpectedState, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlEntityDeclaredInPe, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlFeatureRequestedInDtd, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlCantChangeFeatureOnceParsing, ExXmlException);
QTK_XML_DECLARE_EXCEPTION(ExXmlUnboundPrefix, ExXmlException);
// Null block or reader given to Parse.
QTK_XML_DECLARE_EXCEPTION(ExXmlInvalidPointer, ExXmlException);
// An end tag arrived with no open element.
QTK_XML_DECLARE_EXCEPTION(ExXmlStackError, ExXmlException);

#undef QTK_XML_DECLARE_EXCEPTION

// Throws the class of an XML library error code: codes 1 to 27 have classes of
// their own, every other code throws ExXmlException.
[[noreturn]] void ThrowXmlError(i32 code);

}  // namespace XML

class CXmlParser;

class CXmlElement : public IXmlElement {
 public:
  struct Attribute {
    StringId id;
    u32 value;  // offset of the value's first byte in the element's value text
  };

  explicit CXmlElement(CXmlParser* parser) : m_parser(parser) {}

  // Makes this object the element of a start tag: its interned name, parent and
  // attributes (name and value pairs, null-ended, as the XML library gives them).
  // The storage of an element used before is kept.
  void Start(StringId name, CXmlElement* parent, const char** attributes);

  IXmlParser* GetParser() override;
  const char* GetName() override { return m_nameId.c_str(); }
  void GetNameId(StringId& id) override { id = m_nameId; }
  IXmlElement* GetParent() override { return m_parent; }
  void GetAttributeId(StringId& id, u32 index) override;
  const char* GetAttribute(StringId id) override;
  i32 GetAttributeInt(StringId id) override;
  float GetAttributeFloat(StringId id) override;
  std::string GetAttributeString(StringId id) override;
  u32 GetAttributeCount() override { return static_cast<u32>(m_attributes.size()); }
  const char* GetAttributeName(u32 index) override;
  const char* GetAttributeValue(u32 index) override;
  const char* GetText() override { return m_text.c_str(); }
  u32 GetTextLength() override { return static_cast<u32>(m_text.size()); }

  void AppendText(const char* data, size_t length) { m_text.append(data, length); }

 private:
  StringId m_nameId;
  std::string m_text;
  CXmlElement* m_parent = nullptr;
  CXmlParser* m_parser;
  std::vector<Attribute> m_attributes;
  // Every attribute value followed by a zero byte.
  std::string m_values;
};

class CXmlParser : public IXmlParser, public virtual CRefCounted {
 public:
  CXmlParser();
  ~CXmlParser() override;
  CXmlParser(const CXmlParser&) = delete;
  CXmlParser& operator=(const CXmlParser&) = delete;

  void Parse(RCPtr<IBlock> block, IXmlReader* reader) override;
  const char* GetErrorString() override;
  i32 GetErrorLine() override { return m_errorLine; }
  i32 GetErrorColumn() override { return m_errorColumn; }

  // The library's error code of the last parse (0 = none).
  i32 GetErrorCode() const { return m_errorCode; }
  // The id of a name, through a small cache of the names this parser has seen,
  // so that names that recur cost no lookup in the process-wide table.
  StringId NameId(const char* name);

 private:
  struct Callbacks;
  // Keeps the exception in flight and stops the library's parse.
  void Abort();
  void DestroyOpenElements();

  i32 m_errorCode = 0;
  i32 m_errorLine = -1;
  i32 m_errorColumn = -1;
  void* m_parser = nullptr;  // the XML library's parser handle
  IXmlReader* m_reader = nullptr;
  std::vector<CXmlElement*> m_stack;
  // Elements whose end tag has passed, kept for the next start tags.
  std::vector<CXmlElement*> m_spare;
  struct CachedName {
    u32 hash = 0;
    u32 length = 0;
    StringId id;
    bool used = false;
  };
  static constexpr u32 kNameCacheSize = 256;
  std::vector<CachedName> m_names;
  // An exception raised inside a library callback (by the reader, or a stack
  // error), carried across the C library and thrown again when it returns.
  std::exception_ptr m_pending;
};

}  // namespace QTK
