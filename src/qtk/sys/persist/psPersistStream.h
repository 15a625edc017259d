// Persistence streams: the binary format of save games, high-score tables and
// terrain data. Each persistent class has one Persist routine serving both
// directions: it calls one stream operation per field, passing the field by
// pointer; the writer copies the field's bytes out, the reader fills the field.
//
// The format is the plain concatenation of the values in visiting order: no
// header, no lengths of its own, no padding. Every value is fixed-width
// little-endian. Objects are written depth-first as a four-character class id
// followed by their fields; an object met again is written as a back-reference
// by index ("esca" plain objects, "escr" shared objects), and a null pointer as
// "inva". Indices count first occurrences from 0, separately for the two kinds,
// and an object is numbered before its own fields, so cycles resolve.
//
// A stream being read is outside input: truncated data, an unknown class id, an
// object of an unexpected class, an out-of-range back-reference, or nesting deeper
// than the thread's stack allows throws a QTK::Persist::Exception kind naming the
// fault.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IPersistStream;

// A four-character code as a 32-bit value, first character in the top byte:
// FourCC("inva") == 0x696E7661. Written with UInt32, its bytes appear reversed.
constexpr u32 FourCC(const char (&code)[5]) {
  return (static_cast<u32>(static_cast<u8>(code[0])) << 24) |
         (static_cast<u32>(static_cast<u8>(code[1])) << 16) |
         (static_cast<u32>(static_cast<u8>(code[2])) << 8) | static_cast<u32>(static_cast<u8>(code[3]));
}

// The text of a four-character code; bytes outside printable ASCII appear as \xNN.
std::string FourCCText(u32 code);

namespace Persist {
constexpr u32 kNullTag = FourCC("inva");       // null object pointer
constexpr u32 kPlainRefTag = FourCC("esca");   // back-reference to a plain object
constexpr u32 kSharedRefTag = FourCC("escr");  // back-reference to a shared object

// Base of every persistence failure.
class Exception : public QTK::Exception {
 public:
  std::string What() const override { return "persistence stream error"; }
};
// The data ended before the value being read.
class ExTruncated : public Exception {
 public:
  explicit ExTruncated(u32 wanted) : m_wanted(wanted) {}
  std::string What() const override;
  u32 GetWanted() const { return m_wanted; }

 private:
  u32 m_wanted;
};
// An object record names a class id with no creator of the needed kind.
class ExUnknownClass : public Exception {
 public:
  explicit ExUnknownClass(u32 classId) : m_classId(classId) {}
  std::string What() const override;
  u32 GetClassId() const { return m_classId; }

 private:
  u32 m_classId;
};
// A back-reference index not below the number of objects of its kind read so far.
class ExBadReference : public Exception {
 public:
  ExBadReference(u32 index, u32 count) : m_index(index), m_count(count) {}
  std::string What() const override;
  u32 GetIndex() const { return m_index; }

 private:
  u32 m_index;
  u32 m_count;
};
// An object read where a field of another type was expected.
class ExWrongClass : public Exception {
 public:
  explicit ExWrongClass(u32 classId) : m_classId(classId) {}
  std::string What() const override;

 private:
  u32 m_classId;
};
// Objects nested so deeply that the thread's stack would run out.
class ExTooDeep : public Exception {
 public:
  std::string What() const override { return "persistence stream: objects nested too deeply for the stack"; }
};
// A value read that the object cannot take (such as a position outside its range).
class ExInvalidValue : public Exception {
 public:
  explicit ExInvalidValue(const char* what) : m_what(what) {}
  std::string What() const override { return std::string("persistence stream: invalid ") + m_what; }

 private:
  const char* m_what;
};
// A stream created in a mode other than read (0) or write (1).
class ExBadMode : public Exception {
 public:
  explicit ExBadMode(i32 mode) : m_mode(mode) {}
  std::string What() const override;

 private:
  i32 m_mode;
};
}  // namespace Persist

// A persistent plain object: owned by whoever receives the pointer.
class IPersistent {
 public:
  virtual void Persist(IPersistStream* stream) = 0;
  // The class id, a four-character code (never "inva", "esca" or "escr").
  virtual u32 GetClassId() = 0;
  virtual ~IPersistent() = default;
};

// A persistent shared object, held through RCPtr.
class IPersistentShared : public virtual IRefCounted {
 public:
  virtual void Persist(IPersistStream* stream) = 0;
  virtual u32 GetClassId() = 0;
};

class IPersistStream : public virtual IRefCounted {
 public:
  // Writes the record of the shared object held by the pointer, or reads a record
  // and assigns the object (or null) to the pointer once it has been read whole.
  virtual void Object(RCPtr<IPersistentShared>& object) = 0;
  // Writes the record and returns the pointer given, or reads a record and returns
  // the object read (or null); the argument is ignored when reading.
  virtual IPersistent* ObjectRef(IPersistent* object) = 0;

  // Value operations: the writer writes the field, the reader overwrites it. They
  // answer true; reading past the end of the data leaves the field unchanged and
  // throws Persist::ExTruncated.
  virtual bool Float(float* value) = 0;
  virtual bool Int32(i32* value) = 0;
  virtual bool Int16(i16* value) = 0;
  virtual bool Int8(i8* value) = 0;
  virtual bool UInt32(u32* value) = 0;
  virtual bool UInt16(u16* value) = 0;
  virtual bool UInt8(u8* value) = 0;
  // One byte: 1 for true, 0 for false; any non-zero byte reads as true.
  virtual bool Bool(bool* value) = 0;
  // Raw bytes, no length prefix: the caller gives the count in both directions.
  virtual bool Bytes(void* data, u32 count) = 0;
  // A marker in Persist routines; nothing is written or read.
  virtual void Section(const char* name) = 0;
  virtual bool IsWriting() = 0;
};

// Typed object fields. A plain object of class T through ObjectRef; reading an
// object that is not a T throws Persist::ExWrongClass (the object read stays in
// the stream's table, see CStreamPSRead::DeleteObjectsRead).
template <class T>
void PersistObjectRef(IPersistStream* stream, T*& field) {
  IPersistent* read = stream->ObjectRef(field);
  if (stream->IsWriting()) return;
  if (!read) {
    field = nullptr;
    return;
  }
  T* typed = dynamic_cast<T*>(read);
  if (!typed) QTK_THROW(Persist::ExWrongClass(read->GetClassId()));
  field = typed;
}

// A shared object of class T through Object; the field changes only when a whole
// object of the right class has been read.
template <class T>
void PersistObject(IPersistStream* stream, RCPtr<T>& field) {
  RCPtr<IPersistentShared> object(field.Get());
  stream->Object(object);
  if (stream->IsWriting()) return;
  if (!object) {
    field = nullptr;
    return;
  }
  T* typed = dynamic_cast<T*>(object.Get());
  if (!typed) QTK_THROW(Persist::ExWrongClass(object->GetClassId()));
  field = typed;
}

// Writes into an IWriteStream. Maps from object address to index identify the
// objects already written; the next index of a kind is its map's size.
class CStreamPSWrite : public IPersistStream, public virtual CRefCounted {
 public:
  explicit CStreamPSWrite(const RCPtr<IWriteStream>& out);
  ~CStreamPSWrite() override;

  void Object(RCPtr<IPersistentShared>& object) override;
  IPersistent* ObjectRef(IPersistent* object) override;
  bool Float(float* value) override;
  bool Int32(i32* value) override;
  bool Int16(i16* value) override;
  bool Int8(i8* value) override;
  bool UInt32(u32* value) override;
  bool UInt16(u16* value) override;
  bool UInt8(u8* value) override;
  bool Bool(bool* value) override;
  bool Bytes(void* data, u32 count) override;
  void Section(const char*) override {}
  bool IsWriting() override { return true; }

  // The index under which the plain object was written, or -2 when it was not.
  i32 FindObjectIndex(const IPersistent* object) const;

 private:
  void Put(const void* data, u32 count);
  void PutU32(u32 value);

  RCPtr<IWriteStream> m_out;
  std::map<const void*, u32> m_plain;
  std::map<const void*, u32> m_shared;
};

// Reads from an IReadStream. Keeps the plain objects it created (not owned) and a
// reference to every shared object it created, in order of first occurrence.
class CStreamPSRead : public IPersistStream, public virtual CRefCounted {
 public:
  explicit CStreamPSRead(const RCPtr<IReadStream>& in);
  ~CStreamPSRead() override;

  void Object(RCPtr<IPersistentShared>& object) override;
  IPersistent* ObjectRef(IPersistent* object) override;
  bool Float(float* value) override;
  bool Int32(i32* value) override;
  bool Int16(i16* value) override;
  bool Int8(i8* value) override;
  bool UInt32(u32* value) override;
  bool UInt16(u16* value) override;
  bool UInt8(u8* value) override;
  bool Bool(bool* value) override;
  bool Bytes(void* data, u32 count) override;
  void Section(const char*) override {}
  bool IsWriting() override { return false; }

  // Lends the bytes from the position to the end of the input without consuming
  // them: sets *data (valid until the next Lend or the stream's end) and answers
  // their count; answers 0 when the input cannot lend. Skip consumes them.
  u32 Lend(const void** data);
  // Consumes count bytes as Bytes does, without copying them.
  void Skip(u32 count);

  // The plain objects read so far, by index.
  u32 GetObjectCount() const { return static_cast<u32>(m_plain.size()); }
  // The plain object of that index, or null when there is none.
  IPersistent* GetObject(u32 index) const { return index < m_plain.size() ? m_plain[index] : nullptr; }
  // After a failed load: destroys every plain object this stream created and
  // forgets them. Only for classes whose objects do not delete the objects they
  // point to (otherwise the owner's destructor frees them).
  void DeleteObjectsRead();

 private:
  void Get(void* data, u32 count);
  u32 GetU32();

  RCPtr<IReadStream> m_in;
  std::vector<IPersistent*> m_plain;
  std::vector<RCPtr<IPersistentShared>> m_shared;
};

// Mode 0: a reader over CreateReadStream of the block (from offset 0); mode 1: a
// writer over CreateWriteStream of the block. Any other mode throws
// Persist::ExBadMode. Creating a stream reads or writes nothing.
RCPtr<IPersistStream> CreatePersistStream(i32 mode, RCPtr<IBlock> block);

// The factory of persistent objects by class id.
class IPersistFactory {
 public:
  using Creator = IPersistent* (*)();
  using SharedCreator = RCPtr<IPersistentShared> (*)();

  // Enters or replaces the creator of the id.
  virtual void RegisterShared(u32 classId, SharedCreator creator) = 0;
  virtual void Register(u32 classId, Creator creator) = 0;
  // A new object of the id, or null when the id has no creator.
  virtual IPersistent* Create(u32 classId) = 0;
  virtual RCPtr<IPersistentShared> CreateShared(u32 classId) = 0;
  virtual ~IPersistFactory() = default;
};

class CPersistFactory : public IPersistFactory {
 public:
  void RegisterShared(u32 classId, SharedCreator creator) override;
  void Register(u32 classId, Creator creator) override;
  IPersistent* Create(u32 classId) override;
  RCPtr<IPersistentShared> CreateShared(u32 classId) override;

 private:
  std::map<u32, Creator> m_plain;
  std::map<u32, SharedCreator> m_shared;
};

// The process-wide factory, created on the first call; it lives until the end.
IPersistFactory* GetPersistFactory();

// Registers the plain class T (default-constructible): its id comes from a
// temporary instance. Meant for a static initialiser:
//   static const bool registered = QTK::RegisterPersistentClass<MyClass>();
template <class T>
bool RegisterPersistentClass() {
  T probe;
  GetPersistFactory()->Register(probe.GetClassId(), []() -> IPersistent* { return new T(); });
  return true;
}
template <class T>
bool RegisterPersistentSharedClass() {
  RCPtr<T> probe(new T());
  GetPersistFactory()->RegisterShared(probe->GetClassId(),
                                      []() -> RCPtr<IPersistentShared> { return RCPtr<IPersistentShared>(new T()); });
  return true;
}

// Field persisters.
// UInt32 length (terminating NUL excluded), then the bytes. Reading allocates
// length + 1 bytes from the process allocator and stores the new text in the field
// (the old pointer is not freed; the caller owns the new text). Writing a null
// text writes an empty one. A length the data cannot supply throws ExTruncated
// without changing the field.
void PersistCString(IPersistStream* stream, char** text);
// The id's text through PersistCString; reading interns it.
void PersistStringId(IPersistStream* stream, StringId* id);
// UInt32 count, then each element; PersistVector<u32> writes each as UInt32.
// Reading replaces the content only when every element was read.
template <class T>
void PersistVector(IPersistStream* stream, std::vector<T>* values);
template <>
void PersistVector<u32>(IPersistStream* stream, std::vector<u32>* values);

// The writer that the script-state persistence names while it saves, and the
// reader while it loads; null otherwise.
void SetCurrentPersistWriter(CStreamPSWrite* writer);
CStreamPSWrite* GetCurrentPersistWriter();
void SetCurrentPersistReader(CStreamPSRead* reader);
CStreamPSRead* GetCurrentPersistReader();
// The index under which the current writer wrote the plain object; -2 when it has
// not written it or no writer is current.
i32 FindWrittenObjectIndex(const IPersistent* object);
// The current reader's plain object of that index; null when there is none.
IPersistent* FindReadObject(u32 index);

}  // namespace QTK
