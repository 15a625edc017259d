/*
 * Small text and time helpers that keep no state between calls; the variadic formatter and
 * DateTime::Now are thin fronts for FormatStringV and GetLocalTime.
 */
#include "qtk/sys/crUtil.h"

#include <cstdio>
#include <ctime>

namespace QTK {

std::string FormatStringV(const char* format, va_list args) {
  char buffer[16384];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the full text would have had, so 20,000 is cut to the 16,383
  // characters present in the buffer.
  return std::string(buffer, n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1);
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatStringV(format, args);
  va_end(args);
  return result;
}

std::string ToLower(const std::string& text) {
  std::string result(text);
  for (char& c : result) {
    // Plain ASCII arithmetic, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

void GetLocalTime(DateTime& record) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  record.year = static_cast<u16>(local.tm_year + 1900);
  record.month = static_cast<u16>(local.tm_mon + 1);
  record.dayOfWeek = static_cast<u16>(local.tm_wday);
  record.day = static_cast<u16>(local.tm_mday);
  record.hour = static_cast<u16>(local.tm_hour);
  record.minute = static_cast<u16>(local.tm_min);
  // tm_sec can be 60 in a leap second; the record holds 59 at most.
  record.second = static_cast<u16>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Comes from the same clock reading as the seconds, so the two belong together.
  record.milliseconds = static_cast<u16>(ts.tv_nsec / 1000000);
}

DateTime DateTime::Now() {
  DateTime d;
  GetLocalTime(d);
  return d;
}

void CopySystemTime(DateTime& destination, const DateTime& source) { destination = source; }

}  // namespace QTK
