/*
 * Keeps ini text as sections and lines in memory, and reads, changes, lists and writes them.
 * Linked lists hold the records in file order and own them, while two hash tables index the same
 * records for lookup by name, so each change must keep list and table in step. Loading runs from a
 * source through a chunk buffer and a line splitter into new records; saving walks the lists.
 * CHashIni converts values from and to text on top of the store, and its enumerators walk the
 * store's lists directly.
 */
#include "qtk/sys/ini/crHashIni.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {

constexpr u32 kSectionBuckets = 32;
constexpr u32 kLineBuckets = 128;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only, so name matching does not depend on the process locale.
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Trims blanks and tabs at both ends of [begin, end) in place and NUL-ends it.
char* Trim(char* begin, char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  *end = '\0';
  return begin;
}

void* AllocOrThrow(IAllocator* allocator, size_t size) {
  void* block = allocator->Alloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

// Created on first use and kept for the life of the process. It is null if creation fails, and
// AtofC then falls back to the process locale.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// atoi with wrap-around instead of undefined behaviour on overflow.
i32 AtoiWrap(const char* text) {
  // The low 32 bits are kept, so "4294967297" reads as 1.
  long long value = std::strtoll(text, nullptr, 10);
  return static_cast<i32>(static_cast<u32>(static_cast<unsigned long long>(value)));
}

}  // namespace

// The C locale makes '.' the decimal point even where the process locale uses a comma, which in
// ini values separates list items.
double AtofC(const char* text) {
  locale_t locale = CLocale();
  if (!locale) return std::strtod(text, nullptr);
  return strtod_l(text, nullptr, locale);
}

// ---------------------------------------------------------------------------
// Store

const char* CHashIniStore::Section::Comment() const { return name + std::strlen(name) + 1; }
const char* CHashIniStore::Line::Value() const { return key + std::strlen(key) + 1; }
const char* CHashIniStore::Line::Comment() const {
  const char* value = Value();
  return value + std::strlen(value) + 1;
}

// Folds to upper case while NameCompare folds to lower; both touch just ASCII letters, so names
// that compare equal hash equally. In total each character adds itself times 0x01010101, so order
// has no effect: "AB" and "BA" both give 0x83838383 and share a bucket.
u32 CHashIniStore::NameHash(const char* name) {
  u32 h = 0;
  u32 s = 0;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = h * 256u + static_cast<u32>(static_cast<i32>(static_cast<i8>(c)));
    s += h;
  }
  // Each step shifts h by 8 bits, so this ends after at most four rounds.
  while (h != 0) {
    h *= 256u;
    s += h;
  }
  return s;
}

int CHashIniStore::NameCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = FoldLower(*a);
    char cb = FoldLower(*b);
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    if (ca == '\0') return 0;
  }
}

u32 CHashIniStore::HashSection(const void* key, u32 buckets) {
  return NameHash(static_cast<const Section*>(key)->name) % buckets;
}

int CHashIniStore::CompareSection(const void* a, const void* b) {
  return NameCompare(static_cast<const Section*>(a)->name, static_cast<const Section*>(b)->name);
}

u32 CHashIniStore::HashLine(const void* key, u32 buckets) {
  const Line* line = static_cast<const Line*>(key);
  return (NameHash(line->section->name) + NameHash(line->key)) % buckets;
}

int CHashIniStore::CompareLine(const void* a, const void* b) {
  const Line* la = static_cast<const Line*>(a);
  const Line* lb = static_cast<const Line*>(b);
  // Sections are compared by address because two may have the same name. The 1 means only
  // "different", not an order.
  if (la->section != lb->section) return 1;
  return NameCompare(la->key, lb->key);
}

CHashIniStore::CHashIniStore()
    : m_sections(kSectionBuckets, &HashSection, &CompareSection),
      m_lines(kLineBuckets, &HashLine, &CompareLine),
      m_allocator(GetAllocator()) {
  // The records are owned by the file-order lists, which free them; the tables
  // only index them.
  m_sections.SetFreeFunction(nullptr);
  m_lines.SetFreeFunction(nullptr);
  m_sections.SetFreeContext(m_allocator);
  m_lines.SetFreeContext(m_allocator);
}

CHashIniStore::~CHashIniStore() {
  Clear();
  if (m_readBuffer) m_allocator->Free(m_readBuffer);
}

void CHashIniStore::Clear() {
  // The tables are emptied before the records are freed, so they never index freed memory.
  m_sections.Clear();
  m_lines.Clear();
  Section* section = m_first;
  while (section) {
    Line* line = section->first;
    while (line) {
      Line* next = line->next;
      m_allocator->Free(line);
      line = next;
    }
    Section* next = section->next;
    m_allocator->Free(section);
    section = next;
  }
  m_first = m_last = nullptr;
}

CHashIniStore::Section* CHashIniStore::FindSection(const char* name) {
  // A probe on the stack is enough, since hashing and comparing sections read nothing but the
  // name.
  Section probe{};
  probe.name = name;
  return static_cast<Section*>(m_sections.Find(&probe));
}

CHashIniStore::Line* CHashIniStore::FindLine(Section* section, const char* key) {
  // Lines without a key hold comments and are not in the table, so an empty key finds nothing.
  if (!section || !*key) return nullptr;
  Line probe{};
  probe.section = section;
  probe.key = key;
  return static_cast<Line*>(m_lines.Find(&probe));
}

CHashIniStore::Section* CHashIniStore::AppendSection(const char* name, const char* comment) {
  size_t nameLen = std::strlen(name);
  size_t commentLen = std::strlen(comment);
  // Record and texts share one block, with 2 bytes for the terminators, so a single Free releases
  // everything. The texts are copied, which lets the caller pass pointers into the line buffer.
  auto* section = static_cast<Section*>(AllocOrThrow(m_allocator, sizeof(Section) + nameLen + commentLen + 2));
  char* text = reinterpret_cast<char*>(section + 1);
  std::memcpy(text, name, nameLen + 1);
  std::memcpy(text + nameLen + 1, comment, commentLen + 1);
  section->link = nullptr;
  section->next = nullptr;
  section->prev = m_last;
  section->first = section->last = nullptr;
  section->name = text;
  if (m_last)
    m_last->next = section;
  else
    m_first = section;
  m_last = section;
  // Inserted after the name is set, because the hash reads it.
  m_sections.Insert(section);
  return section;
}

namespace {
CHashIniStore::Line* MakeLine(IAllocator* allocator, CHashIniStore::Section* section, const char* key,
                              const char* value, const char* comment) {
  size_t keyLen = std::strlen(key);
  size_t valueLen = std::strlen(value);
  size_t commentLen = std::strlen(comment);
  // The extra 3 bytes are the terminators of key, value and comment. The new line is in no list or
  // table yet; the callers link it.
  auto* line = static_cast<CHashIniStore::Line*>(
      AllocOrThrow(allocator, sizeof(CHashIniStore::Line) + keyLen + valueLen + commentLen + 3));
  char* text = reinterpret_cast<char*>(line + 1);
  std::memcpy(text, key, keyLen + 1);
  std::memcpy(text + keyLen + 1, value, valueLen + 1);
  std::memcpy(text + keyLen + valueLen + 2, comment, commentLen + 1);
  line->link = nullptr;
  line->next = line->prev = nullptr;
  line->section = section;
  line->key = text;
  return line;
}
}  // namespace

CHashIniStore::Line* CHashIniStore::AppendLine(Section* section, const char* key, const char* value,
                                               const char* comment) {
  Line* line = MakeLine(m_allocator, section, key, value, comment);
  line->prev = section->last;
  if (section->last)
    section->last->next = line;
  else
    section->first = line;
  section->last = line;
  // A keyless line stays in the list so that Save can write its comment, but it is not indexed.
  if (*line->key) m_lines.Insert(line);
  return line;
}

CHashIniStore::Line* CHashIniStore::ReplaceLine(Line* old, const char* key, const char* value) {
  Section* section = old->section;
  // A new block is made because the value's length may change. It is filled before the old one is
  // freed, so the old comment carries over and key or value may point into the old line. Pointers
  // to the old texts are invalid afterwards.
  Line* line = MakeLine(m_allocator, section, key, value, old->Comment());
  line->prev = old->prev;
  line->next = old->next;
  if (old->prev)
    old->prev->next = line;
  else
    section->first = line;
  if (old->next)
    old->next->prev = line;
  else
    section->last = line;
  // The old line leaves the table before its memory goes, and only if it had a key and so was
  // entered.
  if (*old->key) m_lines.Unlink(old);
  m_allocator->Free(old);
  if (*line->key) m_lines.Insert(line);
  return line;
}

void CHashIniStore::DeleteLine(Line* line) {
  Section* section = line->section;
  if (line->prev)
    line->prev->next = line->next;
  else
    section->first = line->next;
  if (line->next)
    line->next->prev = line->prev;
  else
    section->last = line->prev;
  if (*line->key) m_lines.Unlink(line);
  m_allocator->Free(line);
}

void CHashIniStore::DeleteSection(Section* section) {
  // Lines go before their section, because HashLine reads the section's name and that record must
  // outlive them in the table.
  Line* line = section->first;
  while (line) {
    Line* next = line->next;
    if (*line->key) m_lines.Unlink(line);
    m_allocator->Free(line);
    line = next;
  }
  if (section->prev)
    section->prev->next = section->next;
  else
    m_first = section->next;
  if (section->next)
    section->next->prev = section->prev;
  else
    m_last = section->prev;
  m_sections.Unlink(section);
  m_allocator->Free(section);
}

// ---------------------------------------------------------------------------
// Line reader

bool CHashIniStore::PeekChar(char& c) {
  // Refills only when the chunk is used up. A short Fill is accepted and the next request
  // continues after it; a Fill of 0 bytes ends the data early.
  if (m_chunkPos >= m_chunkLength) {
    u64 size = m_source->Size();
    if (m_nextOffset >= size) return false;
    u64 left = size - m_nextOffset;
    u32 want = left < kReadChunk ? static_cast<u32>(left) : kReadChunk;
    u32 got = m_source->Fill(m_nextOffset, m_readBuffer, want);
    if (got == 0) return false;
    m_nextOffset += got;
    m_chunkLength = got;
    m_chunkPos = 0;
  }
  c = m_readBuffer[m_chunkPos];
  return true;
}

bool CHashIniStore::ReadLine(const char*& name, const char*& value, const char*& comment, bool& hasEquals) {
  char c = 0;
  // Line ends of any kind, and blank lines, carry no meaning.
  for (;;) {
    if (!PeekChar(c)) return false;
    if (c != '\r' && c != '\n') break;
    ++m_chunkPos;
  }
  // Collect up to the line end, the end of the data or kMaxLine characters,
  // a run of the current chunk at a time.
  u32 length = 0;
  // A line longer than kMaxLine is cut there, and its rest is returned by the next call as a line
  // of its own.
  while (length < kMaxLine && PeekChar(c)) {
    const char* run = m_readBuffer + m_chunkPos;
    u32 available = std::min(m_chunkLength - m_chunkPos, kMaxLine - length);
    u32 n = 0;
    while (n < available && run[n] != '\r' && run[n] != '\n') ++n;
    std::memcpy(m_line + length, run, n);
    length += n;
    m_chunkPos += n;
    // When the run used all that was available, either the chunk ended and PeekChar refills it, or
    // the length limit stops the loop.
    if (n < available) break;  // stopped at a line end
  }
  // A NUL byte would end the stored texts early; it reads as a blank.
  for (char* p = m_line; (p = static_cast<char*>(std::memchr(p, '\0', static_cast<size_t>(m_line + length - p))));)
    *p++ = ' ';
  char* begin = m_line;
  char* end = m_line + length;
  *end = '\0';
  comment = "";
  // The first ';' starts the comment wherever it stands, so a loaded value cannot contain one.
  // "Width = 640 ; pixels" gives the name "Width", the value "640" and the comment " pixels",
  // whose leading blank is kept.
  if (char* semicolon = static_cast<char*>(std::memchr(begin, ';', length))) {
    comment = semicolon + 1;
    end = semicolon;
  }
  // Only the first '=' divides, so "a=b=c" has the value "b=c". An '=' inside the comment is not
  // considered.
  char* equals = static_cast<char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
  hasEquals = equals != nullptr;
  if (equals) {
    // Trim may write its terminator over the '=' itself, which is no longer needed.
    name = Trim(begin, equals);
    value = Trim(equals + 1, end);
  } else {
    name = Trim(begin, end);
    value = "";
  }
  return true;
}

namespace {
bool IsHeader(const char* name, bool hasEquals) {
  // An '=' before any comment rules a header out, so "[a=b]" is read as the key "[a". "[]" is a
  // header with an empty name.
  if (hasEquals) return false;
  size_t length = std::strlen(name);
  return length >= 2 && name[0] == '[' && name[length - 1] == ']';
}
}  // namespace

void CHashIniStore::Load(Source& source) {
  Clear();
  if (source.Size() == 0) return;
  if (!m_readBuffer) m_readBuffer = static_cast<char*>(AllocOrThrow(m_allocator, kReadChunk));
  m_source = &source;
  m_nextOffset = 0;
  m_chunkLength = 0;
  m_chunkPos = 0;
  // Runs on every way out, including the early return and exceptions, so the store keeps neither
  // the chunk buffer nor a pointer to the caller's source.
  struct ResetSource {
    CHashIniStore* store;
    ~ResetSource() {
      store->m_source = nullptr;
      store->m_allocator->Free(store->m_readBuffer);
      store->m_readBuffer = nullptr;
    }
  } reset{this};

  const char* name;
  const char* value;
  const char* comment;
  bool hasEquals;
  // Everything before the first section header is ignored.
  for (;;) {
    if (!ReadLine(name, value, comment, hasEquals)) return;
    if (IsHeader(name, hasEquals)) break;
  }
  Section* current = nullptr;
  // The first pass handles the header found above, so current is set before a line is appended.
  // The continue below jumps to the loop condition, which reads the next line.
  do {
    // Drops lines that carry nothing to keep, such as a lone ';' or "=5".
    if (*name == '\0' && *comment == '\0') continue;
    if (IsHeader(name, hasEquals)) {
      // The name keeps everything between the brackets; a second section of
      // the same name is a record of its own.
      char* inner = const_cast<char*>(name) + 1;
      // The length is at least 1 here, since IsHeader requires both brackets: "[Video]" leaves
      // "Video]", then "Video".
      inner[std::strlen(inner) - 1] = '\0';
      current = AppendSection(inner, comment);
    } else {
      AppendLine(current, name, value, comment);
    }
  } while (ReadLine(name, value, comment, hasEquals));
}

void CHashIniStore::Save(std::string& out) const {
  out.clear();
  for (const Section* section = m_first; section; section = section->next) {
    out += '[';
    out += section->name;
    out += ']';
    // The blank before ';' is trimmed from the name or value on the next load, and the comment is
    // written as read, so repeated loading and saving does not make it grow.
    if (*section->Comment()) {
      out += " ;";
      out += section->Comment();
    }
    out += "\r\n";
    for (const Line* line = section->first; line; line = line->next) {
      if (*line->key) {
        out += line->key;
        out += '=';
        out += line->Value();
        if (*line->Comment()) {
          out += " ;";
          out += line->Comment();
        }
      } else {
        out += ';';
        out += line->Comment();
      }
      out += "\r\n";
    }
    // ReadLine skips blank lines, so this separator adds no record on the next load.
    out += "\r\n";
  }
}

// ---------------------------------------------------------------------------
// The ini object

CHashIni::CHashIni() : m_store(new CHashIniStore()) {}
CHashIni::~CHashIni() { delete m_store; }

CHashIniStore::Line* CHashIni::Lookup(const char* section, const char* key) {
  if (!section || !key) return nullptr;
  return m_store->FindLine(m_store->FindSection(section), key);
}

// The pointer leads into the stored line and is valid until that line is replaced or deleted or
// the ini is loaded again.
const char* CHashIni::GetString(const char* section, const char* key) {
  CHashIniStore::Line* line = Lookup(section, key);
  return line ? line->Value() : nullptr;
}

i32 CHashIni::GetInt(const char* section, const char* key) {
  const char* p = GetString(section, key);
  if (!p) return 0;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  // Unsigned arithmetic makes large numbers wrap, so "4294967295" gives -1. The whole text must be
  // digits: "12a" gives 0, not 12.
  u32 value = 0;
  // The prefix is recognised in lower case only, after the sign, so "-0x10" gives -16.
  if (p[0] == '0' && p[1] == 'x') {
    for (p += 2; *p; ++p) {
      u32 digit;
      if (*p >= '0' && *p <= '9')
        digit = static_cast<u32>(*p - '0');
      else if (*p >= 'a' && *p <= 'f')
        digit = static_cast<u32>(*p - 'a' + 10);
      else if (*p >= 'A' && *p <= 'F')
        digit = static_cast<u32>(*p - 'A' + 10);
      else
        return 0;
      value = value * 16u + digit;
    }
  } else {
    for (; *p; ++p) {
      if (*p < '0' || *p > '9') return 0;
      value = value * 10u + static_cast<u32>(*p - '0');
    }
  }
  return static_cast<i32>(negative ? 0u - value : value);
}

void CHashIni::SetString(const char* section, const char* key, const char* value) {
  if (!section || !key) return;
  if (!value) value = "";
  // The section may be missing; FindLine then returns null, and the section is created before its
  // first line. An existing line keeps its place and its comment.
  CHashIniStore::Section* record = m_store->FindSection(section);
  CHashIniStore::Line* line = m_store->FindLine(record, key);
  if (line) {
    m_store->ReplaceLine(line, key, value);
    return;
  }
  if (!record) record = m_store->AppendSection(section, "");
  m_store->AppendLine(record, key, value, "");
}

void CHashIni::SetInt(const char* section, const char* key, i32 value) {
  char text[16];
  // One byte is held back because to_chars writes no terminator. The longest number,
  // "-2147483648", takes 11 characters.
  auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = '\0';
  SetString(section, key, text);
}

void CHashIni::DeleteSection(const char* section) {
  if (!section) return;
  if (CHashIniStore::Section* record = m_store->FindSection(section)) m_store->DeleteSection(record);
}

void CHashIni::DeleteKey(const char* section, const char* key) {
  if (CHashIniStore::Line* line = Lookup(section, key)) m_store->DeleteLine(line);
}

bool CHashIni::GetFloat(const char* section, const char* key, float& value) {
  return GetFloats(section, key, &value, 1);
}

float CHashIni::GetFloat(const char* section, const char* key) {
  const char* text = GetString(section, key);
  return text ? static_cast<float>(AtofC(text)) : 0.0f;
}

bool CHashIni::GetFloats(const char* section, const char* key, float* values, i32 count) {
  const char* p = GetString(section, key);
  if (!p) return false;
  if (count <= 0) return true;
  // Parsing stops at the comma by itself, so the list need not be split first.
  values[0] = static_cast<float>(AtofC(p));
  for (i32 i = 1; i < count; ++i) {
    p = std::strchr(p, ',');
    // Values read so far stay stored: "1, 2" with a count of 3 sets two values, leaves the third
    // as it was and returns false.
    if (!p) return false;
    ++p;
    values[i] = static_cast<float>(AtofC(p));
  }
  return true;
}

void CHashIni::SetFloats(const char* section, const char* key, const float* values, i32 count) {
  // The general notation with up to 48 significant digits, written without the
  // process locale, and without trailing zeros.
  std::string text;
  for (i32 i = 0; i < count; ++i) {
    char number[64];
    auto result = std::to_chars(number, number + sizeof number, static_cast<double>(values[i]),
                                std::chars_format::general, 48);
    std::string digits(number, result.ptr);
    // The exponent is set aside so that removing zeros cannot turn "e-10" into "e-1".
    size_t exponent = digits.find('e');
    std::string mantissa = digits.substr(0, exponent);
    if (mantissa.find('.') != std::string::npos) {
      while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
      if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    if (i > 0) text += ", ";
    text += mantissa;
    if (exponent != std::string::npos) text += digits.substr(exponent);
  }
  SetString(section, key, text.c_str());
}

u32 CHashIni::GetColor(const char* section, const char* key) {
  const char* p = GetString(section, key);
  if (!p) return 0;
  // Items missing from the text keep these defaults, so a colour without alpha is opaque. "255,
  // 128, 0" gives 0xFFFF8000, with alpha in the top byte.
  u32 component[4] = {0, 0, 0, 255};
  component[0] = static_cast<u32>(AtoiWrap(p)) & 0xffu;
  for (int i = 1; i < 4; ++i) {
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
    component[i] = static_cast<u32>(AtoiWrap(p)) & 0xffu;
  }
  return (component[3] << 24) | (component[0] << 16) | (component[1] << 8) | component[2];
}

bool CHashIni::HasSection(const char* section) { return section && m_store->FindSection(section) != nullptr; }

bool CHashIni::HasKey(const char* section, const char* key) { return Lookup(section, key) != nullptr; }

void CHashIni::EnumSections(RCPtr<IEnum>& result) { result = new CSectionEnum(m_store); }

void CHashIni::EnumKeys(const char* section, RCPtr<IEnum>& result) {
  // A missing or null section gives an enumerator that ends at once, not a null result.
  // Enumerators point at the records themselves, so deleting or replacing the current one, or
  // loading again, ends their use.
  result = new CKeyEnum(m_store, section ? m_store->FindSection(section) : nullptr);
}

namespace {
class TextSource : public CHashIniStore::Source {
 public:
  TextSource(const char* text, size_t size) : m_text(text), m_size(size) {}
  u64 Size() override { return m_size; }
  u32 Fill(u64 offset, char* buffer, u32 max) override {
    // No bounds check is needed here, as PeekChar asks for no more than remains before Size.
    std::memcpy(buffer, m_text + offset, max);
    return max;
  }

 private:
  const char* m_text;
  size_t m_size;
};
}  // namespace

void CHashIni::LoadFrom(CHashIniStore::Source& source) {
  // Loading fills a separate store, so an exception leaves the present contents untouched. On
  // success the old store goes, along with all pointers into it.
  auto* fresh = new CHashIniStore();
  try {
    fresh->Load(source);
  } catch (...) {
    delete fresh;
    throw;
  }
  delete m_store;
  m_store = fresh;
}

bool CHashIni::LoadFromText(const char* text, size_t size) {
  // The text is not copied and must stay valid for the duration of the call.
  TextSource source(text, size);
  LoadFrom(source);
  return true;
}

void CHashIni::SaveToText(std::string& text) { m_store->Save(text); }

// ---------------------------------------------------------------------------
// Enumerators

CHashIni::CSectionEnum::CSectionEnum(CHashIniStore* store) : m_current(store->FirstSection()), m_store(store) {}

bool CHashIni::CSectionEnum::Next() {
  // The constructor already points at the first record, so the first call just clears the flag.
  // Next must therefore come before GetName, and after the end it keeps returning false.
  if (m_notStarted)
    m_notStarted = false;
  else if (m_current)
    m_current = m_current->next;
  return m_current != nullptr;
}

const char* CHashIni::CSectionEnum::GetName() { return (m_current && !m_notStarted) ? m_current->name : nullptr; }

CHashIni::CKeyEnum::CKeyEnum(CHashIniStore* store, CHashIniStore::Section* section)
    : m_current(section ? section->first : nullptr), m_store(store) {}

bool CHashIni::CKeyEnum::Next() {
  // The first line may be a bare comment, so the skip over keyless lines below applies to the
  // first call too.
  if (m_notStarted)
    m_notStarted = false;
  else if (m_current)
    m_current = m_current->next;
  while (m_current && !*m_current->key) m_current = m_current->next;
  return m_current != nullptr;
}

const char* CHashIni::CKeyEnum::GetName() { return (m_current && !m_notStarted) ? m_current->key : nullptr; }

// ---------------------------------------------------------------------------
// Factories

RCPtr<IIni> CreateIni() { return RCPtr<IIni>(new CHashIni()); }

void MergeIni(const RCPtr<IIni>& destination, const RCPtr<IIni>& source) {
  // Merging an ini into itself would replace lines while the enumerator stands on them.
  if (!destination || !source || destination == source) return;
  RCPtr<IIni::IEnum> sections;
  source->EnumSections(sections);
  while (sections->Next()) {
    const char* section = sections->GetName();
    RCPtr<IIni::IEnum> keys;
    source->EnumKeys(section, keys);
    while (keys->Next()) {
      const char* key = keys->GetName();
      const char* value = source->GetString(section, key);
      // Keys are looked up again by name, which can miss a key in a second section of the same
      // name. Existing destination keys take the source's value, and source comments are not
      // carried over.
      if (value) destination->SetString(section, key, value);
    }
  }
}

}  // namespace QTK
