// String formatting, lower-casing, the local date-time record and a critical section.
#pragma once
#include <cstdarg>
#include <mutex>
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// printf-style formatting; output longer than 16,383 characters is cut there.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// A copy with A to Z lowered; every other byte unchanged.
std::string ToLower(const std::string& text);

// The layout and meaning of the Windows SYSTEMTIME record.
struct DateTime {
  u16 year = 0;
  u16 month = 0;      // 1-12
  u16 dayOfWeek = 0;  // 0 = Sunday
  u16 day = 0;        // 1-31
  u16 hour = 0;
  u16 minute = 0;
  u16 second = 0;
  u16 milliseconds = 0;

  static DateTime Now();
};

void GetLocalTime(DateTime& record);
void CopySystemTime(DateTime& destination, const DateTime& source);

// A re-entrant lock with explicit Init/Enter/Leave/Delete.
class CriticalSection {
 public:
  void Init() {}
  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }
  void Delete() {}

  // Leaves the section when the scope ends, also by an exception.
  class Scoped {
   public:
    explicit Scoped(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~Scoped() { m_cs.Leave(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    CriticalSection& m_cs;
  };

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace QTK
