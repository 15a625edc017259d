// Writes an XML document as text to a sequential write stream: the declaration
// line, nested elements indented with tabs, attributes and character data.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

// Element names, attribute names and attribute values are escaped: line feed as
// "\n", carriage return as "\r", '"' as "\'", '\' as "\\", and '<', '>', '&' as
// entity references. Character data is written unchanged.
class IXmlWriter : public virtual IRefCounted {
 public:
  // <?xml version="1.0" encoding="UTF-8"?> and a line feed.
  virtual void WriteHeader() = 0;
  // Does nothing: the stream is written as the document goes.
  virtual void Flush() = 0;
  // The text unchanged.
  virtual void WriteRaw(const char* text) = 0;
  virtual void StartElement(const std::string& name) = 0;
  virtual void StartElement(StringId name) = 0;
  // Opens an element inside the innermost open one, on its own indented line.
  virtual void StartElement(const char* name) = 0;
  // Closes the innermost open element ("/>" when it got no content); does nothing
  // when no element is open.
  virtual void EndElement() = 0;
  // Attributes belong right after StartElement, before any content.
  virtual void WriteAttribute(StringId name, float value) = 0;
  virtual void WriteAttribute(StringId name, i32 value) = 0;
  virtual void WriteAttribute(StringId name, const std::string& value) = 0;
  virtual void WriteAttribute(StringId name, StringId value) = 0;
  virtual void WriteAttribute(StringId name, const char* value) = 0;
  // The value formatted as "%f" in the "C" locale.
  virtual void WriteAttribute(const char* name, float value) = 0;
  virtual void WriteAttribute(const char* name, i32 value) = 0;
  virtual void WriteAttribute(const char* name, const char* value) = 0;
  virtual void WriteText(const std::string& text) = 0;
  // Character data into the innermost open element; does nothing when none is open.
  virtual void WriteText(const char* text) = 0;
  virtual void WriteElement(StringId name, i32 value) = 0;
  virtual void WriteElement(StringId name, const std::string& text) = 0;
  virtual void WriteElement(StringId name, StringId text) = 0;
  virtual void WriteElement(StringId name, const char* text) = 0;
  virtual void WriteElement(const char* name, i32 value) = 0;
  // A complete element holding the text, on one indented line.
  virtual void WriteElement(const char* name, const char* text) = 0;
};

class CXmlWriter : public IXmlWriter, public virtual CRefCounted {
 public:
  explicit CXmlWriter(RCPtr<IWriteStream> stream);

  void WriteHeader() override;
  void Flush() override {}
  void WriteRaw(const char* text) override;
  void StartElement(const std::string& name) override { StartElement(name.c_str()); }
  void StartElement(StringId name) override { StartElement(name.c_str()); }
  void StartElement(const char* name) override;
  void EndElement() override;
  void WriteAttribute(StringId name, float value) override { WriteAttribute(name.c_str(), value); }
  void WriteAttribute(StringId name, i32 value) override { WriteAttribute(name.c_str(), value); }
  void WriteAttribute(StringId name, const std::string& value) override {
    WriteAttribute(name.c_str(), value.c_str());
  }
  void WriteAttribute(StringId name, StringId value) override {
    WriteAttribute(name.c_str(), value.c_str());
  }
  void WriteAttribute(StringId name, const char* value) override {
    WriteAttribute(name.c_str(), value);
  }
  void WriteAttribute(const char* name, float value) override;
  void WriteAttribute(const char* name, i32 value) override;
  void WriteAttribute(const char* name, const char* value) override;
  void WriteText(const std::string& text) override { WriteText(text.c_str()); }
  void WriteText(const char* text) override;
  void WriteElement(StringId name, i32 value) override { WriteElement(name.c_str(), value); }
  void WriteElement(StringId name, const std::string& text) override {
    WriteElement(name.c_str(), text.c_str());
  }
  void WriteElement(StringId name, StringId text) override {
    WriteElement(name.c_str(), text.c_str());
  }
  void WriteElement(StringId name, const char* text) override {
    WriteElement(name.c_str(), text);
  }
  void WriteElement(const char* name, i32 value) override;
  void WriteElement(const char* name, const char* text) override;

  // Number of open elements.
  u32 GetDepth() const { return static_cast<u32>(m_open.size()); }

 private:
  struct Open {
    std::string name;
    bool startClosed;
    bool hasText;
  };
  void Put(const char* data, size_t length);
  void Put(const char* text);
  void PutEscaped(const char* text);
  // A line feed and one tab per open element (one fewer when deeper is false).
  void Indent(bool deeper);
  // Closes the parent's start tag and moves to a new line for a child.
  void PrepareChild();

  RCPtr<IWriteStream> m_stream;
  std::vector<Open> m_open;
};

// A writer over the stream (a new reference).
void CreateXmlWriter(RCPtr<IXmlWriter>& writer, RCPtr<IWriteStream> stream);
RCPtr<IXmlWriter> CreateXmlWriter(RCPtr<IWriteStream> stream);

}  // namespace QTK
