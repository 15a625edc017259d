/*
 * Measures named spans of code in processor counter ticks and reports them as semicolon-separated
 * text or HTML. Start opens a run with cleared figures, BeginEntry and EndEntry add spans to
 * entries addressed by index, and Stop closes the run. Ticks become time only through the ratio of
 * the run's counter ticks to its milliseconds, which Stop brings up to date, so formatting belongs
 * after Stop. The report functions at the end work on the one shared set behind g_pProfileTimers
 * and do nothing while it is null.
 */
#include "qtk/sys/prof/profTimer.h"

#include <sched.h>
#include <x86intrin.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"

namespace QTK {

ProfileTimerSet* g_pProfileTimers = nullptr;

namespace ProfileTimer {

u64 ReadCounter() { return __rdtsc(); }

// The monotonic clock keeps intervals unaffected by changes to the system time. The 32-bit result
// wraps after about 49.7 days.
u32 Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u32>(static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u);
}

// The open flag is left alone, so an entry that is open during a reset goes on being measured,
// from this moment. An index out of range throws std::out_of_range.
void ResetEntry(ProfileTimerSet& set, u32 index) {
  ProfileTimerEntry& entry = set.entries.at(index);
  entry.minimum = ProfileTimerEntry::kMinStart;
  entry.maximum = 0;
  entry.total = 0;
  entry.calls = 0;
  entry.startCount = ReadCounter();
}

// Adds the span since startCount to the figures but leaves the open flag to the caller: EndEntry
// clears it, Stop does not.
void StopEntry(ProfileTimerSet& set, u32 index) {
  ProfileTimerEntry& entry = set.entries.at(index);
  const u64 elapsed = ReadCounter() - entry.startCount;
  if (elapsed < entry.minimum) entry.minimum = elapsed;
  if (elapsed > entry.maximum) entry.maximum = elapsed;
  entry.total += elapsed;
  ++entry.calls;
}

// Applies only to a running set; a stopped one keeps its figures, so they can still be reported.
void Reset(ProfileTimerSet& set) {
  if (!set.running) return;
  set.startTime = Milliseconds();
  set.startCount = ReadCounter();
  set.accumulatedMs = 0;
  set.accumulatedCount = 0;
  for (u32 i = 0; i < set.entries.size(); ++i) ResetEntry(set, i);
}

void Start(ProfileTimerSet& set) {
  if (set.running) return;
  // All counter readings should come from one processor: the measuring thread is
  // pinned to the lowest processor it may run on, and given its mask back by Stop.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  set.savedAffinity.clear();
  // A thread already limited to one processor needs no pinning; savedAffinity then stays empty,
  // which tells Stop to leave the mask alone. The 0 names the calling thread, so Stop must run on
  // the same thread to give the mask back.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 1) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&mask);
    set.savedAffinity.assign(bytes, bytes + sizeof mask);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &mask)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      break;
    }
  }
  // Must come before Reset, which returns at once when the set is not running.
  set.running = 1;
  Reset(set);
}

void Stop(ProfileTimerSet& set) {
  if (!set.running) return;
  if (set.savedAffinity.size() == sizeof(cpu_set_t)) {
    cpu_set_t mask;
    std::memcpy(&mask, set.savedAffinity.data(), sizeof mask);
    sched_setaffinity(0, sizeof mask, &mask);
    set.savedAffinity.clear();
  }
  // Entries still open are charged up to now, so their unfinished spans appear in a report.
  for (u32 i = 0; i < set.entries.size(); ++i) {
    if (set.entries[i].open) StopEntry(set, i);
  }
  set.accumulatedCount += ReadCounter() - set.startCount;
  set.accumulatedMs += Milliseconds() - set.startTime;
  set.running = 0;
}

ProfileTimerSet& CreateSet() {
  if (!g_pProfileTimers) g_pProfileTimers = new ProfileTimerSet();
  return *g_pProfileTimers;
}

// References obtained from CreateSet are invalid afterwards; a later CreateSet makes a new, empty
// set.
void DestroySet() {
  delete g_pProfileTimers;
  g_pProfileTimers = nullptr;
}

// The returned index stays valid because entries are only appended, whereas a reference to an
// entry may be invalidated when the vector grows.
u32 AddEntry(ProfileTimerSet& set, const std::string& name, const std::string& section) {
  ProfileTimerEntry entry;
  entry.name = name;
  entry.section = section;
  entry.startCount = ReadCounter();
  set.entries.push_back(std::move(entry));
  return static_cast<u32>(set.entries.size() - 1);
}

void BeginEntry(ProfileTimerSet& set, u32 index) {
  ProfileTimerEntry& entry = set.entries.at(index);
  entry.open = 1;
  // Read last, to keep the set-up out of the span. A second begin on an open entry restarts its
  // span; nesting is not counted.
  entry.startCount = ReadCounter();
}

void EndEntry(ProfileTimerSet& set, u32 index) {
  // An end without a begin is ignored, so startCount is not taken for the start of a span.
  if (!set.entries.at(index).open) return;
  StopEntry(set, index);
  set.entries[index].open = 0;
}

namespace {

// A text field in quotation marks: every quotation mark inside is doubled.
std::string QuotedField(const std::string& text) {
  // The quotation marks also keep a semicolon inside a name from splitting the field.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Works character by character, so the ampersands of the entities it produces are not escaped
// again.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string TimeCell(u64 ticks, u64 ticksPerMs) {
  return "<td align=\"right\">" + FormatTime(ticks, ticksPerMs) + "</td>";
}

}  // namespace

std::string FormatTime(u64 ticks, u64 ticksPerMs) {
  if (!ticksPerMs) ticksPerMs = 1;
  const double ms = static_cast<double>(ticks) / static_cast<double>(ticksPerMs);
  // The thresholds and whole units in integers, so that limits fall exactly.
  const unsigned __int128 wide = ticks;
  if (wide >= static_cast<unsigned __int128>(ticksPerMs) * 1000u) return FormatString("%.3fs", ms / 1000.0);
  if (ticks >= ticksPerMs) return FormatString("%.3fms", ms);
  // With 3000 ticks per millisecond, 1500 ticks give 500us; 2 ticks give 0 here and fall through
  // to 666ns. The 128-bit products cannot overflow.
  const u64 us = static_cast<u64>(wide * 1000u / ticksPerMs);
  if (us >= 1) return FormatString("%" PRIu64 "us", us);
  return FormatString("%" PRIu64 "ns", static_cast<u64>(wide * 1000000u / ticksPerMs));
}

std::string FormatText(const ProfileTimerSet& set) {
  std::string text = FormatString(
      "%.2g;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);(percentage)\n",
      set.accumulatedMs * 0.001);
  // A run shorter than a millisecond has no tick ratio to divide by, so no entries are listed.
  if (set.accumulatedMs == 0) {
    text += "1;;;;;;;;\n";
    return text;
  }
  text += FormatString("%" PRId64 ";;;;;;;;\n",
                       static_cast<i64>(set.accumulatedCount / (static_cast<u64>(set.accumulatedMs) * 1000u)));
  // For 6,000,000,000 ticks in 2000 ms, perMs is 3,000,000 and perUs 3000.
  const u64 perMs = set.accumulatedCount / set.accumulatedMs;
  // A counter slower than a tick per microsecond still divides by one.
  const u64 perUs = std::max<u64>(perMs / 1000u, 1);
  const double count = set.accumulatedCount ? static_cast<double>(set.accumulatedCount) : 1.0;
  for (const ProfileTimerEntry& entry : set.entries) {
    // Without calls the mean would divide by zero and the minimum would still hold its starting
    // value.
    if (!entry.calls) continue;
    text += QuotedField(entry.name) + ";" + QuotedField(entry.section) + ";" +
            FormatString("%d;%" PRId64 ";%" PRId64 ";%" PRId64 ";%" PRId64 ";%1.5f;%2.2f\n",
                         static_cast<i32>(entry.calls), static_cast<i64>(entry.minimum / perUs),
                         static_cast<i64>(entry.maximum / perUs),
                         static_cast<i64>(entry.total / (static_cast<u64>(entry.calls) * perUs)),
                         static_cast<i64>(entry.total / perUs), static_cast<double>(entry.total) / count,
                         static_cast<double>(entry.total) * 100.0 / count);
  }
  return text;
}

std::string FormatHtml(const ProfileTimerSet& set) {
  // Sorts a copy, since callers address the set's entries by index. Sections become contiguous,
  // with the largest totals first in each.
  std::vector<ProfileTimerEntry> entries = set.entries;
  std::stable_sort(entries.begin(), entries.end(), [](const ProfileTimerEntry& a, const ProfileTimerEntry& b) {
    if (a.section != b.section) return a.section < b.section;
    return a.total > b.total;
  });
  const u64 perMs = set.accumulatedMs ? std::max<u64>(set.accumulatedCount / set.accumulatedMs, 1) : 1;
  const double count = set.accumulatedCount ? static_cast<double>(set.accumulatedCount) : 1.0;

  std::string html =
      "<html>\n<head>\n<style type=\"text/css\">\n"
      "\tbody, table { font-family: Tahoma; font-size: 9pt; }\n"
      "\ttable { border-collapse: collapse; border: 1px solid #333; }\n"
      "\ttd, th { border: 1px solid #333; }\n"
      "\tth { font-size: 11pt; background-color: #EEEEEE; }\n"
      "\tth.alleft { text-align: left; }\n"
      "</style>\n</head>\n<body>\n";
  if (!entries.empty()) {
    html +=
        "<a href=\"#C\">C functions</a> | <a href=\"#lua_local\">lua script:local time</a> | "
        "<a href=\"#lua_total\">lua script:total time</a><br>\n"
        "<a name=\"C\"></a>\n";
    // Only the inner loop advances i; its first test compares an entry with its own section, so
    // every pass consumes at least one entry.
    for (size_t i = 0; i < entries.size();) {
      const std::string& section = entries[i].section;
      if (i > 0) html += "<hr>\n<h3>" + HtmlText(FormatString("Section%s name", section.c_str())) + "</h3>\n";
      html += "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
      html += "\t\t<tr><th class=\"alleft\" width=\"35%\">" + HtmlText(section) +
              "</th><th width=\"10%\">Fraction</th><th width=\"10%\"># of calls</th>"
              "<th width=\"15%\">Avg time</th><th width=\"15%\">Max time</th><th width=\"15%\">Total time</th></tr>\n";
      for (; i < entries.size() && entries[i].section == section; ++i) {
        const ProfileTimerEntry& entry = entries[i];
        html += "\t\t<tr><td align=\"left\">" + HtmlText(entry.name) + "</td>";
        html += "<td align=\"right\">" + FormatString("%.2f%%", static_cast<double>(entry.total) * 100.0 / count) +
                "</td>";
        html += "<td align=\"right\">" + FormatString("%u", entry.calls) + "</td>";
        // Entries never called are listed here, unlike in the text report, but have no average.
        if (entry.calls) {
          html += TimeCell(entry.total / entry.calls, perMs) + TimeCell(entry.maximum, perMs);
        } else {
          html += "<td align=\"right\">n.a</td><td align=\"right\">n.a</td>";
        }
        html += TimeCell(entry.total, perMs) + "</tr>\n";
      }
      html += "\t\t<pr/>\n";
      html += "\t</table>\n";
    }
  }
  html += "<br>\n<hr>\n</body>\n</html>\n";
  return html;
}

bool IsHtmlPath(const char* path) {
  const size_t length = std::strlen(path);
  // The shortest accepted name is five characters: "a.htm" passes, a bare ".htm" does not.
  if (length < 5) return false;
  const std::string lower = ToLower(std::string(path));
  auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
  };
  return endsWith(".html") || endsWith(".htm");
}

}  // namespace ProfileTimer

bool WriteProfileReport(const char* path) {
  ProfileTimerSet* set = g_pProfileTimers;
  // Having nothing to write counts as success; failures leave as exceptions.
  if (!path || !set) return true;
  const bool wasRunning = set->running != 0;
  ProfileTimer::Stop(*set);
  const std::string text =
      ProfileTimer::IsHtmlPath(path) ? ProfileTimer::FormatHtml(*set) : ProfileTimer::FormatText(*set);
  try {
    RCPtr<IBlock> file = FS::Open(path, FS::fWrite | FS::fCreate | FS::fTruncate | FS::fShareWrite);
    file->SetSize(static_cast<u32>(text.size()));
    file->Write(0, text.data(), static_cast<u32>(text.size()));
  } catch (...) {
    // Timing resumes even when writing fails. Start clears the figures, so a running set begins
    // again from zero after each report.
    if (wasRunning) ProfileTimer::Start(*set);
    throw;
  }
  if (wasRunning) ProfileTimer::Start(*set);
  return true;
}

void ResetProfile(const char* path) {
  ProfileTimerSet* set = g_pProfileTimers;
  if (!set) return;
  if (path) WriteProfileReport(path);
  ProfileTimer::Reset(*set);
}

}  // namespace QTK
