/*
 * Writes and reads object graphs as one flat little-endian byte sequence, with the same Persist
 * code serving both directions. The first word of an object is a null tag, a back-reference tag
 * followed by an index, or a class id followed by its fields. Writer and reader number objects in
 * the order they first meet them, so an index needs no table in the stream. For a class id the
 * reader asks the factory for an object, which then reads its own fields and recurses into nested
 * ones. Bad data surfaces as an exception.
 */
#include "qtk/sys/persist/psPersistStream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <pthread.h>

#include "qtk/sys/crUtil.h"
#include "qtk/sys/memAlloc.h"
#include "qtk/fs/blkStream.h"
#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Goes from the most significant byte down, so 0x41420043 gives AB\x00C. Bytes outside printable
// ASCII are escaped to keep a corrupt id readable in an error message.
std::string FourCCText(u32 code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const u8 c = static_cast<u8>(code >> shift);
    if (c >= 0x20 && c < 0x7F)
      text += static_cast<char>(c);
    else
      text += FormatString("\\x%02X", c);
  }
  return text;
}

namespace Persist {
// The size is that of the whole request that failed, not the number of bytes missing.
std::string ExTruncated::What() const {
  return FormatString("persistence stream: data ends before a value of %u bytes", m_wanted);
}
std::string ExUnknownClass::What() const {
  return FormatString("persistence stream: unknown class id '%s' (0x%08X)", FourCCText(m_classId).c_str(), m_classId);
}
std::string ExBadReference::What() const {
  return FormatString("persistence stream: back-reference to object %u, but only %u read so far", m_index, m_count);
}
std::string ExWrongClass::What() const {
  return FormatString("persistence stream: object of class '%s' where another class was expected",
                      FourCCText(m_classId).c_str());
}
std::string ExBadMode::What() const {
  return FormatString("persistence stream: invalid mode %d (0 reads, 1 writes)", m_mode);
}
}  // namespace Persist

namespace {

// Little-endian encoding of fixed-width values, independent of the host layout.
template <class U>
void EncodeLE(U value, u8* bytes) {
  // The lowest byte goes first: 0x11223344 becomes 44 33 22 11 on any host.
  for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<u8>(value >> (8 * i));
}
template <class U>
U DecodeLE(const u8* bytes) {
  U value = 0;
  // Each byte is widened to U before the shift, so a top byte of 0x80 or more is not shifted into
  // the sign bit of an int. The outer casts undo the promotion to int for 16-bit values.
  for (size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
  return value;
}

// Objects are written and read depth-first, one level of recursion per nested
// object. Before each level the stream checks that the calling thread still has
// this much stack left (a quarter of a small stack), so that a deeply nested
// stream fails with an error instead of overflowing the stack.
constexpr uintptr_t kStackMargin = 128 * 1024;

// The lowest stack address this thread may reach before a further nested object is refused. An 8
// MiB stack keeps the full 128 KiB margin, a 256 KiB stack keeps 64 KiB. If the stack bounds can't
// be queried the limit stays 0 and the check never fires.
uintptr_t ComputeStackLimit() {
  uintptr_t limit = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && low)
      limit = reinterpret_cast<uintptr_t>(low) + std::min<uintptr_t>(kStackMargin, size / 4);
    pthread_attr_destroy(&attr);
  }
  return limit;
}

// The stack grows downwards, so a frame below the limit means too little room. The limit is
// computed once per thread, since each thread has its own stack. Only entry to a new object is
// checked, so what one object's Persist uses before the next check must fit in the margin.
void CheckStackRoom() {
  thread_local const uintptr_t limit = ComputeStackLimit();
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit) QTK_THROW(Persist::ExTooDeep());
}

// Borrowed pointers, one of each for the process; the setters at the end of the file take no
// ownership.
CStreamPSWrite* g_currentWriter = nullptr;
CStreamPSRead* g_currentReader = nullptr;

}  // namespace

// ---- Writer -----------------------------------------------------------------

CStreamPSWrite::CStreamPSWrite(const RCPtr<IWriteStream>& out) : m_out(out) {}
CStreamPSWrite::~CStreamPSWrite() {
  // Clears the global only if it still names this writer, so it can't dangle and another writer
  // set since then stays current.
  if (g_currentWriter == this) g_currentWriter = nullptr;
}

void CStreamPSWrite::Put(const void* data, u32 count) {
  // A zero count never reaches the output stream, so the data pointer is not used then.
  if (count) m_out->Write(data, count);
}

void CStreamPSWrite::PutU32(u32 value) {
  u8 bytes[4];
  EncodeLE<u32>(value, bytes);
  Put(bytes, 4);
}

void CStreamPSWrite::Object(RCPtr<IPersistentShared>& object) {
  IPersistentShared* p = object.Get();
  if (!p) {
    PutU32(Persist::kNullTag);
    return;
  }
  // Shared objects are recognised by address and numbered apart from plain ones: index 0 can exist
  // in both tables.
  auto found = m_shared.find(p);
  if (found != m_shared.end()) {
    PutU32(Persist::kSharedRefTag);
    PutU32(found->second);
    return;
  }
  CheckStackRoom();
  const u32 classId = p->GetClassId();
  // The number is given before the fields are written. If A holds B and B points back to A, A is
  // 0, B is 1 and the pointer back becomes a reference to 0; numbering afterwards would recurse
  // without end.
  m_shared.emplace(p, static_cast<u32>(m_shared.size()));
  PutU32(classId);
  // The stream's own reference keeps the object alive while its fields are written.
  RCPtr<IPersistentShared> hold(p);
  p->Persist(this);
}

// Returns its argument so that a caller can assign the result to its pointer in both directions;
// only the reader gives back something new.
IPersistent* CStreamPSWrite::ObjectRef(IPersistent* object) {
  if (!object) {
    PutU32(Persist::kNullTag);
    return object;
  }
  // The table keeps bare addresses, so a plain object must live until writing is done. Another
  // object created at a freed address would be taken for the old one and written as a
  // back-reference.
  auto found = m_plain.find(object);
  if (found != m_plain.end()) {
    PutU32(Persist::kPlainRefTag);
    PutU32(found->second);
    return object;
  }
  CheckStackRoom();
  const u32 classId = object->GetClassId();
  m_plain.emplace(object, static_cast<u32>(m_plain.size()));
  // The class id takes the place where a tag would stand, and the reader tests for tags first, so
  // no class id may equal a tag value.
  PutU32(classId);
  object->Persist(this);
  return object;
}

bool CStreamPSWrite::Float(float* value) {
  // Stores the bit pattern, so negative zero and NaN payloads are kept.
  PutU32(std::bit_cast<u32>(*value));
  return true;
}
bool CStreamPSWrite::Int32(i32* value) {
  PutU32(static_cast<u32>(*value));
  return true;
}
bool CStreamPSWrite::UInt32(u32* value) {
  PutU32(*value);
  return true;
}
bool CStreamPSWrite::Int16(i16* value) {
  u8 bytes[2];
  EncodeLE<u16>(static_cast<u16>(*value), bytes);
  Put(bytes, 2);
  return true;
}
bool CStreamPSWrite::UInt16(u16* value) {
  u8 bytes[2];
  EncodeLE<u16>(*value, bytes);
  Put(bytes, 2);
  return true;
}
bool CStreamPSWrite::Int8(i8* value) {
  const u8 byte = static_cast<u8>(*value);
  Put(&byte, 1);
  return true;
}
bool CStreamPSWrite::UInt8(u8* value) {
  Put(value, 1);
  return true;
}
bool CStreamPSWrite::Bool(bool* value) {
  const u8 byte = *value ? 1 : 0;
  Put(&byte, 1);
  return true;
}
// Raw bytes with neither length nor byte-order conversion; the reading side must know the count.
bool CStreamPSWrite::Bytes(void* data, u32 count) {
  Put(data, count);
  return true;
}

// Looks among plain objects only. Indexes start at 0, so -2 can't be mistaken for one.
i32 CStreamPSWrite::FindObjectIndex(const IPersistent* object) const {
  auto found = m_plain.find(object);
  return found == m_plain.end() ? -2 : static_cast<i32>(found->second);
}

// ---- Reader -----------------------------------------------------------------

CStreamPSRead::CStreamPSRead(const RCPtr<IReadStream>& in) : m_in(in) { m_plain.reserve(1024); }
CStreamPSRead::~CStreamPSRead() {
  if (g_currentReader == this) g_currentReader = nullptr;
}

void CStreamPSRead::Get(void* data, u32 count) {
  // Every short read ends here as an exception, which is why the typed readers below can always
  // return true.
  if (count && !m_in->Read(data, count)) QTK_THROW(Persist::ExTruncated(count));
}

u32 CStreamPSRead::GetU32() {
  u8 bytes[4];
  Get(bytes, 4);
  return DecodeLE<u32>(bytes);
}

void CStreamPSRead::Object(RCPtr<IPersistentShared>& object) {
  const u32 tag = GetU32();
  if (tag == Persist::kNullTag) {
    object = nullptr;
    return;
  }
  if (tag == Persist::kSharedRefTag) {
    const u32 index = GetU32();
    // A valid reference points backwards: with three objects read, only 0 to 2 are accepted.
    if (index >= m_shared.size()) QTK_THROW(Persist::ExBadReference(index, static_cast<u32>(m_shared.size())));
    object = m_shared[index];
    return;
  }
  CheckStackRoom();
  RCPtr<IPersistentShared> created = GetPersistFactory()->CreateShared(tag);
  if (!created) QTK_THROW(Persist::ExUnknownClass(tag));
  // Numbered before its fields, so that references back to it from inside resolve.
  m_shared.push_back(created);
  created->Persist(this);
  // The caller's pointer receives the object only once it has been read whole.
  object = created;
}

// The argument is ignored and the caller must store the result. A back-reference from inside an
// object may return one whose fields are still being read.
IPersistent* CStreamPSRead::ObjectRef(IPersistent*) {
  const u32 tag = GetU32();
  if (tag == Persist::kNullTag) return nullptr;
  if (tag == Persist::kPlainRefTag) {
    const u32 index = GetU32();
    if (index >= m_plain.size()) QTK_THROW(Persist::ExBadReference(index, static_cast<u32>(m_plain.size())));
    return m_plain[index];
  }
  CheckStackRoom();
  IPersistent* created = GetPersistFactory()->Create(tag);
  if (!created) QTK_THROW(Persist::ExUnknownClass(tag));
  // Recorded before its fields, both to match the writer's numbering and so that DeleteObjectsRead
  // still reaches the object if reading its fields throws.
  m_plain.push_back(created);
  created->Persist(this);
  return created;
}

bool CStreamPSRead::Float(float* value) {
  *value = std::bit_cast<float>(GetU32());
  return true;
}
bool CStreamPSRead::Int32(i32* value) {
  *value = static_cast<i32>(GetU32());
  return true;
}
bool CStreamPSRead::UInt32(u32* value) {
  *value = GetU32();
  return true;
}
bool CStreamPSRead::Int16(i16* value) {
  u8 bytes[2];
  Get(bytes, 2);
  *value = static_cast<i16>(DecodeLE<u16>(bytes));
  return true;
}
bool CStreamPSRead::UInt16(u16* value) {
  u8 bytes[2];
  Get(bytes, 2);
  *value = DecodeLE<u16>(bytes);
  return true;
}
bool CStreamPSRead::Int8(i8* value) {
  u8 byte;
  Get(&byte, 1);
  *value = static_cast<i8>(byte);
  return true;
}
bool CStreamPSRead::UInt8(u8* value) {
  u8 byte;
  Get(&byte, 1);
  *value = byte;
  return true;
}
bool CStreamPSRead::Bool(bool* value) {
  u8 byte;
  // Any nonzero byte reads as true, though the writer stores only 0 or 1.
  Get(&byte, 1);
  *value = byte != 0;
  return true;
}
bool CStreamPSRead::Bytes(void* data, u32 count) {
  Get(data, count);
  return true;
}

// Gives 0 and leaves *data untouched when the input is not a block stream, so callers need another
// way to read.
u32 CStreamPSRead::Lend(const void** data) {
  auto* block = dynamic_cast<CReadBlockStream*>(m_in.Get());
  if (!block) return 0;
  return block->Lend(data);
}

void CStreamPSRead::Skip(u32 count) {
  if (count && !m_in->Skip(count)) QTK_THROW(Persist::ExTruncated(count));
}

// For giving up what was read: pointers from ObjectRef dangle afterwards. Each plain object is
// listed once, since back-references add no entry. The shared list is cleared last, so its
// references hold while the plain destructors run.
void CStreamPSRead::DeleteObjectsRead() {
  for (IPersistent* object : m_plain) delete object;
  m_plain.clear();
  m_shared.clear();
}

RCPtr<IPersistStream> CreatePersistStream(i32 mode, RCPtr<IBlock> block) {
  switch (mode) {
    case 0:
      return RCPtr<IPersistStream>(new CStreamPSRead(CreateReadStream(block)));
    case 1:
      return RCPtr<IPersistStream>(new CStreamPSWrite(CreateWriteStream(block)));
    default:
      QTK_THROW(Persist::ExBadMode(mode));
  }
}

// ---- Factory ----------------------------------------------------------------

void CPersistFactory::RegisterShared(u32 classId, SharedCreator creator) { m_shared[classId] = creator; }
// Registering an id again replaces its creator. Shared and plain creators have separate maps, so
// an id known to one is unknown to the other.
void CPersistFactory::Register(u32 classId, Creator creator) { m_plain[classId] = creator; }

IPersistent* CPersistFactory::Create(u32 classId) {
  auto found = m_plain.find(classId);
  // A null creator counts as unregistered; the reader turns the null result into ExUnknownClass.
  return found == m_plain.end() || !found->second ? nullptr : found->second();
}

RCPtr<IPersistentShared> CPersistFactory::CreateShared(u32 classId) {
  auto found = m_shared.find(classId);
  return found == m_shared.end() || !found->second ? RCPtr<IPersistentShared>() : found->second();
}

IPersistFactory* GetPersistFactory() {
  // Never destroyed: static initialisers of other files register into it, and it
  // must outlive every static destructor.
  static IPersistFactory* factory = new CPersistFactory();
  return factory;
}

// ---- Field persisters -------------------------------------------------------

void PersistCString(IPersistStream* stream, char** text) {
  // A null text is replaced before strlen sees it, so it reads back as a non-null pointer. The
  // length leaves out the terminator.
  if (stream->IsWriting()) {
    const char* p = *text ? *text : "";
    u32 length = static_cast<u32>(std::strlen(p));
    stream->UInt32(&length);
    stream->Bytes(const_cast<char*>(p), length);
    return;
  }
  u32 length = 0;
  stream->UInt32(&length);
  // Read in bounded chunks before allocating the text, so that a corrupt length
  // fails on the missing data instead of allocating up to 4 GiB.
  std::string buffer;
  constexpr u32 kChunk = 64 * 1024;
  while (buffer.size() < length) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes.
    const u32 n = std::min<u32>(kChunk, length - static_cast<u32>(buffer.size()));
    const size_t at = buffer.size();
    buffer.resize(at + n);
    stream->Bytes(buffer.data() + at, n);
  }
  // The sum is done in size_t because a length of 0xFFFFFFFF plus one would wrap to 0 in 32 bits.
  // The text comes from the process allocator, so its owner releases it with Free.
  char* result = static_cast<char*>(Alloc(static_cast<size_t>(length) + 1));
  if (!result) QTK_THROW(ExCritical("out of memory reading a persisted text"));
  std::memcpy(result, buffer.data(), length);
  result[length] = 0;
  *text = result;
}

void PersistStringId(IPersistStream* stream, StringId* id) {
  if (stream->IsWriting()) {
    char* text = const_cast<char*>(id->c_str());
    PersistCString(stream, &text);
    return;
  }
  char* text = nullptr;
  // If this throws, no text has been handed over, so there is nothing to free and the id keeps its
  // value.
  PersistCString(stream, &text);
  // The text may hold zero bytes; the id takes it up to the first one.
  *id = StringId(text);
  Free(text);
}

template <>
void PersistVector<u32>(IPersistStream* stream, std::vector<u32>* values) {
  u32 count = static_cast<u32>(values->size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (u32& v : *values) stream->UInt32(&v);
    return;
  }
  // The count is outside input: reserve at most what a small stream could hold.
  std::vector<u32> read;
  // A claimed count of ten million reserves only 16 KiB; the vector then grows with the values
  // that really arrive.
  read.reserve(std::min<u32>(count, 4096));
  for (u32 i = 0; i < count; ++i) {
    u32 v = 0;
    stream->UInt32(&v);
    read.push_back(v);
  }
  // Swapped in only when complete, so a truncated stream leaves the caller's vector unchanged.
  values->swap(read);
}

// ---- Current streams of the script-state persistence ------------------------

void SetCurrentPersistWriter(CStreamPSWrite* writer) { g_currentWriter = writer; }
CStreamPSWrite* GetCurrentPersistWriter() { return g_currentWriter; }
void SetCurrentPersistReader(CStreamPSRead* reader) { g_currentReader = reader; }
CStreamPSRead* GetCurrentPersistReader() { return g_currentReader; }

// Having no current writer gives the same -2 as an object not yet written.
i32 FindWrittenObjectIndex(const IPersistent* object) {
  return g_currentWriter ? g_currentWriter->FindObjectIndex(object) : -2;
}

IPersistent* FindReadObject(u32 index) { return g_currentReader ? g_currentReader->GetObject(index) : nullptr; }

}  // namespace QTK
