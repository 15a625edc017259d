// Named profiling timers measured with the processor's time-stamp counter, and
// the report writer (HTML or semicolon-separated text). The set is meant for the
// thread that measures and takes no lock.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

struct ProfileTimerEntry {
  // The first minimum: 2^32 - 1, the figure the reports have always started from.
  static constexpr u64 kMinStart = 4294967295u;

  std::string name;
  std::string section;
  u32 open = 0;  // non-zero while a measurement is in progress
  u64 minimum = kMinStart;
  u64 maximum = 0;
  u64 total = 0;
  u64 startCount = 0;
  u32 calls = 0;
};

struct ProfileTimerSet {
  std::vector<ProfileTimerEntry> entries;
  u32 startTime = 0;  // milliseconds
  u32 accumulatedMs = 0;
  u64 startCount = 0;
  u64 accumulatedCount = 0;
  u8 running = 0;
  // The affinity the measuring thread had before Start pinned it.
  std::vector<unsigned char> savedAffinity;
};

// The process-wide set: null unless a program creates one.
extern ProfileTimerSet* g_pProfileTimers;

namespace ProfileTimer {

// The time-stamp counter and the system millisecond timer.
u64 ReadCounter();
u32 Milliseconds();

void ResetEntry(ProfileTimerSet& set, u32 index);
void StopEntry(ProfileTimerSet& set, u32 index);
void Reset(ProfileTimerSet& set);
void Start(ProfileTimerSet& set);
void Stop(ProfileTimerSet& set);

// Creates the process-wide set (when none exists) and returns it.
ProfileTimerSet& CreateSet();
// Destroys the process-wide set.
void DestroySet();
// Adds a timer entry and returns its index.
u32 AddEntry(ProfileTimerSet& set, const std::string& name, const std::string& section);
// Begins one measurement of the entry (open flag set, start count taken).
void BeginEntry(ProfileTimerSet& set, u32 index);
// Ends the measurement begun last: StopEntry, open flag cleared.
void EndEntry(ProfileTimerSet& set, u32 index);

// Measures the enclosing scope with one entry of the set.
class Scope {
 public:
  Scope(ProfileTimerSet& set, u32 index) : m_set(set), m_index(index) { BeginEntry(set, index); }
  ~Scope() { EndEntry(m_set, m_index); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  ProfileTimerSet& m_set;
  u32 m_index;
};

// The report texts of a set (not running).
std::string FormatText(const ProfileTimerSet& set);
std::string FormatHtml(const ProfileTimerSet& set);
// A time of the HTML report given in counter ticks: seconds ("%.3fs") from 1000 ms
// on, milliseconds ("%.3fms") from 1 ms on, whole microseconds from 1 us on, else
// whole nanoseconds.
std::string FormatTime(u64 ticks, u64 ticksPerMs);
// The HTML form is chosen by the ending ".HTML" or ".HTM" in any case.
bool IsHtmlPath(const char* path);

}  // namespace ProfileTimer

// Writes the report of the process-wide set to the file (nothing for a null path
// or without a set). A running set is stopped and started again, which resets
// every entry. Opened through the virtual file system.
bool WriteProfileReport(const char* path);
// Behind the script function ResetProfile: with a path writes the report, then
// restarts the measurements; without a set does nothing.
void ResetProfile(const char* path);

}  // namespace QTK
