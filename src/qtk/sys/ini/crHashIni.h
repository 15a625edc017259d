// The ini implementation: records with inline texts, kept in file order by
// linked lists and found through two fixed-size hash tables (32 buckets for
// sections, 128 for the key lines of all sections together).
#pragma once
#include <string>

#include "qtk/sys/ini/crHashTable.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/memAlloc.h"

namespace QTK {

class CHashIniStore {
 public:
  struct Line;
  // One allocation: the record, then the name and the comment, each NUL-ended.
  struct Section {
    void* link;  // hash-bucket link, first field
    Section* next;
    Section* prev;
    Line* first;
    Line* last;
    const char* name;
    const char* Comment() const;
  };
  // One allocation: the record, then key, value and comment, each NUL-ended.
  // A comment line has an empty key and is not in the key table.
  struct Line {
    void* link;  // hash-bucket link, first field
    Line* next;
    Line* prev;
    Section* section;
    const char* key;
    const char* Value() const;
    const char* Comment() const;
  };

  // Where the line reader takes its bytes from.
  class Source {
   public:
    virtual ~Source() = default;
    // Total size in bytes.
    virtual u64 Size() = 0;
    // Copies up to `max` bytes from `offset` into `buffer`; returns the count.
    virtual u32 Fill(u64 offset, char* buffer, u32 max) = 0;
  };

  static constexpr u32 kReadChunk = 32768;
  static constexpr u32 kMaxLine = 4095;

  CHashIniStore();
  virtual ~CHashIniStore();
  CHashIniStore(const CHashIniStore&) = delete;
  CHashIniStore& operator=(const CHashIniStore&) = delete;

  void Clear();
  // Parses the whole source (the contents must be empty before).
  void Load(Source& source);
  void Save(std::string& out) const;

  Section* FindSection(const char* name);
  Line* FindLine(Section* section, const char* key);
  Section* AppendSection(const char* name, const char* comment);
  Line* AppendLine(Section* section, const char* key, const char* value, const char* comment);
  // Replaces a line by a new one with the given key and value and the old
  // comment, at the same place. The new record is built before the old one is
  // freed, so key and value may point into the old line.
  Line* ReplaceLine(Line* old, const char* key, const char* value);
  void DeleteLine(Line* line);
  void DeleteSection(Section* section);

  Section* FirstSection() const { return m_first; }

  // The name hash of both tables.
  static u32 NameHash(const char* name);
  static int NameCompare(const char* a, const char* b);

 protected:
  // Reads the next line: false at the end of the data. Name, value and comment
  // are NUL-ended texts in the line buffer; `hasEquals` tells whether the text
  // before the comment held an '='.
  virtual bool ReadLine(const char*& name, const char*& value, const char*& comment, bool& hasEquals);

 private:
  static u32 HashSection(const void* key, u32 buckets);
  static int CompareSection(const void* a, const void* b);
  static u32 HashLine(const void* key, u32 buckets);
  static int CompareLine(const void* a, const void* b);
  bool PeekChar(char& c);

  CHashTable m_sections;
  CHashTable m_lines;
  Section* m_first = nullptr;
  Section* m_last = nullptr;
  IAllocator* m_allocator;
  bool m_ownsAllocator = false;
  // Line reader state, used only while loading.
  char* m_readBuffer = nullptr;
  u64 m_nextOffset = 0;
  u32 m_chunkLength = 0;
  u32 m_chunkPos = 0;
  Source* m_source = nullptr;
  char m_line[kMaxLine + 1];
};

class CHashIni : public IIni, public CRefCounted {
 public:
  CHashIni();
  ~CHashIni() override;

  const char* GetString(const char* section, const char* key) override;
  i32 GetInt(const char* section, const char* key) override;
  void SetString(const char* section, const char* key, const char* value) override;
  void SetInt(const char* section, const char* key, i32 value) override;
  void DeleteSection(const char* section) override;
  void DeleteKey(const char* section, const char* key) override;
  bool GetFloat(const char* section, const char* key, float& value) override;
  float GetFloat(const char* section, const char* key) override;
  bool GetFloats(const char* section, const char* key, float* values, i32 count) override;
  void SetFloats(const char* section, const char* key, const float* values, i32 count) override;
  u32 GetColor(const char* section, const char* key) override;
  bool HasSection(const char* section) override;
  bool HasKey(const char* section, const char* key) override;
  void EnumSections(RCPtr<IEnum>& result) override;
  void EnumKeys(const char* section, RCPtr<IEnum>& result) override;
  bool SaveToStream(RCPtr<IBlock> block) override;
  bool SaveFile(const char* path) override;
  bool LoadFromStream(RCPtr<IBlock> block) override;
  bool LoadFile(const char* path) override;
  bool LoadFromText(const char* text, size_t size) override;
  void SaveToText(std::string& text) override;

  class CSectionEnum : public IIni::IEnum, public CRefCounted {
   public:
    explicit CSectionEnum(CHashIniStore* store);
    bool Next() override;
    const char* GetName() override;

   private:
    bool m_notStarted = true;
    CHashIniStore::Section* m_current;
    CHashIniStore* m_store;
  };

  class CKeyEnum : public IIni::IEnum, public CRefCounted {
   public:
    CKeyEnum(CHashIniStore* store, CHashIniStore::Section* section);
    bool Next() override;
    const char* GetName() override;

   private:
    bool m_notStarted = true;
    CHashIniStore::Line* m_current;
    CHashIniStore* m_store;
  };

 private:
  // Parses a source into a fresh store and, on success, puts it in place of the
  // old one: a failing read leaves the ini unchanged.
  void LoadFrom(CHashIniStore::Source& source);
  CHashIniStore::Line* Lookup(const char* section, const char* key);

  CHashIniStore* m_store;
};

}  // namespace QTK
