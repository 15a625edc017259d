// Interned strings: each distinct text is stored once in a process-wide table, and
// a StringId is a pointer to that stored copy, so ids compare by pointer.
#pragma once
#include <cstddef>
#include <functional>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class StringId {
 public:
  // The id of the empty string.
  StringId();
  // Interns the text (null counts as the empty string).
  StringId(const char* text);
  StringId(const char* text, size_t length);

  const char* c_str() const { return m_p; }
  operator const char*() const { return m_p; }
  bool IsEmpty() const { return m_p[0] == 0; }

  bool operator==(const StringId& o) const { return m_p == o.m_p; }
  bool operator!=(const StringId& o) const { return m_p != o.m_p; }
  // Compares ids only; comparing with a C string would be a pointer comparison.
  bool operator==(const char*) const = delete;

  // The id of "___null_string___", a marker some maps use for an absent name.
  static StringId NullString();

  // Creates the table when it does not exist yet.
  static void CreateTable();
  // Frees every stored string and the table; ids made before must not be read after.
  static void FreeTable();
  // Number of distinct strings interned so far.
  static size_t GetCount();

 private:
  const char* m_p;
};

// 32-bit FNV-1 over the bytes, each byte sign-extended before the exclusive-or.
u32 HashFNV1(const char* text, size_t length);

}  // namespace QTK

template <>
struct std::hash<QTK::StringId> {
  size_t operator()(const QTK::StringId& id) const noexcept {
    return std::hash<const void*>()(static_cast<const void*>(id.c_str()));
  }
};
