/*
 * Stores one copy of each distinct text and hands out its address, which is what makes comparing
 * ids by pointer valid. The constructors go through Intern, which looks up and inserts under one
 * lock, so two threads interning the same text get the same pointer.
 */
#include "qtk/sys/crStringId.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace QTK {

u32 HashFNV1(const char* text, size_t length) {
  u32 h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h *= 16777619u;
    // The byte 0xE9 enters as 0xFFFFFFE9 and flips the upper 24 bits too; an unsigned conversion
    // would change the hashes of non-ASCII text.
    h ^= static_cast<u32>(static_cast<i32>(static_cast<signed char>(text[i])));
  }
  return h;
}

namespace {

struct Fnv1Hash {
  size_t operator()(std::string_view s) const noexcept { return HashFNV1(s.data(), s.size()); }
};

using Table = std::unordered_set<std::string_view, Fnv1Hash>;

// Created on first use by the first interning call and kept until FreeTable.
Table* g_table = nullptr;

// A function-local static, so the mutex exists even when another file's static initialiser creates
// an id first.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

const char* Intern(const char* text, size_t length) {
  std::lock_guard<std::mutex> guard(Lock());
  if (!g_table) g_table = new Table();
  std::string_view key(text, length);
  auto it = g_table->find(key);
  if (it != g_table->end()) return it->data();
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length);
  copy[length] = 0;
  // The key must view the stored copy, since the caller's text may not outlive this call.
  g_table->insert(std::string_view(copy, length));
  return copy;
}

}  // namespace

StringId::StringId() : m_p(Intern("", 0)) {}

StringId::StringId(const char* text)
    : m_p(text ? Intern(text, std::strlen(text)) : Intern("", 0)) {}

StringId::StringId(const char* text, size_t length) : m_p(Intern(text ? text : "", text ? length : 0)) {}

StringId StringId::NullString() {
  static const StringId id("___null_string___");
  return id;
}

void StringId::CreateTable() {
  std::lock_guard<std::mutex> guard(Lock());
  if (!g_table) g_table = new Table();
}

size_t StringId::GetCount() {
  std::lock_guard<std::mutex> guard(Lock());
  return g_table ? g_table->size() : 0;
}

void StringId::FreeTable() {
  Table* table;
  {
    std::lock_guard<std::mutex> guard(Lock());
    table = g_table;
    g_table = nullptr;
  }
  if (table) {
    // The set holds views and does not own the characters, so they are freed before it.
    for (std::string_view s : *table) delete[] s.data();
    delete table;
  }
}

namespace {
// The well-known ids exist from static initialisation on.
const StringId g_sidEmpty;
const StringId g_sidNull = StringId::NullString();
}  // namespace

}  // namespace QTK
