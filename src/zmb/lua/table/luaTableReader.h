// Walking script tables from engine code: name a table by a dotted path
// ("Settings.3.Name": numeric components are integer keys, all reads raw) and
// step through its entries that are tables (CTableEnum) or numbers and strings
// (CValueEnum). While an enumerator stands on an entry, its key and value are
// the top two stack slots; releasing the last reference cuts the Lua stack
// back to its height before the factory call. Under the global Lua lock, on
// g_LuaState; inner enumerators go before the outer one steps again.
#pragma once
#include <string>

#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"

namespace ZMB {

// Thrown when a path does not lead to a table; the factories turn it into null.
class CLuaTableReaderException : public QTK::Exception {
 public:
  std::string What() const override { return "not a table"; }
};

class CBaseTableEnum : public QTK::CRefCounted {
 public:
  bool HasEntry() const { return m_hasEntry; }
  // The current key as text (numbers in decimal, other keys empty).
  std::string GetKey() const;

 protected:
  // Opens the path; throws CLuaTableReaderException.
  explicit CBaseTableEnum(const char* path);
  ~CBaseTableEnum() override;
  // Pops the current value and moves to the next entry of the table.
  void Step();

  int m_restoreTop;
  int m_tableIndex;
  bool m_hasEntry = false;
};

class CTableEnum : public CBaseTableEnum {
 public:
  explicit CTableEnum(const char* path);
  // Moves to the next entry whose value is a table (left on top of the stack).
  void Next();
};

class CValueEnum : public CBaseTableEnum {
 public:
  explicit CValueEnum(const char* path);
  // Moves to the next entry whose value is a number or a string.
  void Next();
};

// The path is formatted with printf rules; it must stay under 256 characters
// (a longer one is logged and gives null). Null when the path does not lead to
// a table; the enumerator stands on its first matching entry.
QTK::RCPtr<CTableEnum> CreateTableEnum(const char* format, ...) __attribute__((format(printf, 1, 2)));
QTK::RCPtr<CValueEnum> CreateValueEnum(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value on top of the stack as text (a number is converted in its slot),
// empty for other types; the stack height is unchanged.
std::string LuaTopToString();

}  // namespace ZMB
