/*
 * Checks the bookkeeping of profile timer sets (add, begin, end, start, stop, reset) and the text
 * and HTML reports made from them. The report tests use a hand-filled set with a round tick rate,
 * so the expected figures can be worked out on paper; tests that time real scopes check counts and
 * relations, not durations. The last two tests use the process-wide set and the global file
 * system: without a set no file appears, and with a running set the report is written and counting
 * restarts from zero.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "devtools_support.h"
#include "qtk/sys/prof/profTimer.h"

using namespace QTK;
using namespace QTK::ProfileTimer;

namespace {

// Fills in the measured fields directly, without running a timer. Fields that are not passed, such
// as the open count, keep the defaults of the type.
ProfileTimerEntry Entry(const char* name, const char* section, u32 calls, u64 minimum, u64 maximum, u64 total) {
  ProfileTimerEntry e;
  e.name = name;
  e.section = section;
  e.calls = calls;
  e.minimum = minimum;
  e.maximum = maximum;
  e.total = total;
  return e;
}

// 2 seconds at 3000 ticks a microsecond.
ProfileTimerSet FixedSet() {
  ProfileTimerSet set;
  set.accumulatedMs = 2000;
  // The product is 6000000000 ticks, which does not fit in 32 bits, so the factors must be 64-bit.
  // Divided by 2000 ms it gives 3000000 ticks a millisecond.
  set.accumulatedCount = 2000ull * 3000000ull;
  set.entries.push_back(Entry("say \"hi\"", "Render", 2, 3000, 9000, 12000));
  // An entry that was never called: the text report leaves it out, the HTML report shows it with
  // "n.a" cells.
  set.entries.push_back(Entry("idle", "Render", 0, ProfileTimerEntry::kMinStart, 0, 0));
  set.entries.push_back(Entry("path", "AI", 1, 600000000, 600000000, 600000000));
  return set;
}

// Makes the process-wide set for one test and removes it afterwards.
struct ProcessSet {
  // The member initialiser creates the set, so declaring a ProcessSet is enough. In a test it must
  // come after the file system and the folder, so that it is destroyed before them.
  ProfileTimerSet& set = CreateSet();
  ~ProcessSet() { DestroySet(); }
};

}  // namespace

TEST(ProfileTimer, EntriesMeasureCallsAndExtremes) {
  ProfileTimerSet set;
  const u32 index = AddEntry(set, "load", "IO");
  // The minimum starts at the largest 32-bit value, so that the first shorter measurement replaces
  // it.
  EXPECT_EQ(set.entries[index].minimum, 4294967295u);
  for (int i = 0; i < 3; ++i) {
    // The scope ends with each pass of the loop, which closes the measurement; the entry is
    // therefore open once inside the loop and not at all after it.
    Scope scope(set, index);
    EXPECT_EQ(set.entries[index].open, 1u);
  }
  const ProfileTimerEntry& e = set.entries[index];
  EXPECT_EQ(e.open, 0u);
  EXPECT_EQ(e.calls, 3u);
  EXPECT_LE(e.minimum, e.maximum);
  // Real durations vary, so only bounds are tested: the sum of three calls is at least the longest
  // one and at most three times the longest one.
  EXPECT_GE(e.total, e.maximum);
  EXPECT_LE(e.total, 3 * e.maximum);
  ResetEntry(set, index);
  EXPECT_EQ(set.entries[index].minimum, 4294967295u);
  EXPECT_EQ(set.entries[index].maximum, 0u);
  EXPECT_EQ(set.entries[index].total, 0u);
  EXPECT_EQ(set.entries[index].calls, 0u);
}

TEST(ProfileTimer, StartStopAndReset) {
  ProfileTimerSet set;
  const u32 open = AddEntry(set, "frame", "Main");
  const u32 closed = AddEntry(set, "other", "Main");
  // A count set by hand makes a reset visible: it stays 4 while the set is stopped and drops to 0
  // on Start.
  set.entries[closed].calls = 4;
  Reset(set);  // not running: nothing changes
  EXPECT_EQ(set.entries[closed].calls, 4u);
  Start(set);
  EXPECT_EQ(set.running, 1u);
  EXPECT_EQ(set.entries[closed].calls, 0u);
  // Left without a matching end on purpose, to see what Stop does with a measurement in progress.
  BeginEntry(set, open);
  Stop(set);
  EXPECT_EQ(set.running, 0u);
  // The open measurement is counted by Stop and stays open.
  EXPECT_EQ(set.entries[open].calls, 1u);
  EXPECT_EQ(set.entries[open].open, 1u);
  EXPECT_EQ(set.entries[closed].calls, 0u);
  EXPECT_GT(set.accumulatedCount, 0u);
  // Kept to show that a second Stop adds no time to the accumulated count.
  const u64 count = set.accumulatedCount;
  Stop(set);  // not running: nothing changes
  EXPECT_EQ(set.accumulatedCount, count);
}

TEST(ProfileTimer, TextReport) {
  ProfileTimerSet set = FixedSet();
  // The first line begins with the run time in seconds, the second with the ticks per microsecond.
  // For the first entry 3000, 9000 and 12000 ticks become 1, 3 and 4 microseconds, and the mean is
  // 12000 / 2 / 3000 = 2. Its share, 12000 of 6000000000 ticks, rounds to 0.00000. Quotes inside a
  // name are doubled.
  const std::string expected =
      "2;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);(percentage)\n"
      "3000;;;;;;;;\n"
      "\"say \"\"hi\"\"\";\"Render\";2;1;3;2;4;0.00000;0.00\n"
      "\"path\";\"AI\";1;200000;200000;200000;200000;0.10000;10.00\n";
  EXPECT_EQ(FormatText(set), expected);
  // The names are left as they are: a second report is the same.
  EXPECT_EQ(FormatText(set), expected);

  // Without run time there is no tick rate to derive: the rate is given as 1 and no entry is
  // listed, although two have calls.
  set.accumulatedMs = 0;
  EXPECT_EQ(FormatText(set),
            "0;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);(percentage)\n"
            "1;;;;;;;;\n");
}

TEST(ProfileTimer, HtmlReport) {
  ProfileTimerSet set = FixedSet();
  // Needs escaping in HTML, and its total of 90000 ticks puts it ahead of the 12000 of the older
  // entry in the same section although it was added last.
  set.entries.push_back(Entry("<draw>", "Render", 1, 90000, 90000, 90000));
  const std::string html = FormatHtml(set);
  EXPECT_NE(html.find("font-family: Tahoma"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#C\">C functions</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#lua_local\">lua script:local time</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#lua_total\">lua script:total time</a>"), std::string::npos);
  // Sections in name order; inside one, larger totals first.
  const size_t ai = html.find(">AI</th>");
  const size_t render = html.find(">Render</th>");
  const size_t draw = html.find("&lt;draw&gt;");
  const size_t say = html.find("say &quot;hi&quot;");
  const size_t idle = html.find(">idle<");
  // These must be found before the order is compared, because a missing text gives npos, the
  // largest position, and would pass or fail the comparisons for the wrong reason.
  ASSERT_NE(ai, std::string::npos);
  ASSERT_NE(render, std::string::npos);
  EXPECT_LT(ai, render);
  EXPECT_LT(render, draw);
  EXPECT_LT(draw, say);
  EXPECT_LT(say, idle);
  EXPECT_NE(html.find("<hr>\n<h3>SectionRender name</h3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<th width=\"10%\"># of calls</th>"), std::string::npos);
  EXPECT_NE(html.find("\t\t<pr/>\n\t</table>\n"), std::string::npos);
  // path: 600000000 ticks = 200 ms, 10 % of the run.
  EXPECT_NE(html.find("<td align=\"left\">path</td><td align=\"right\">10.00%</td><td align=\"right\">1</td>"
                      "<td align=\"right\">200.000ms</td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(">idle</td><td align=\"right\">0.00%</td><td align=\"right\">0</td>"
                      "<td align=\"right\">n.a</td><td align=\"right\">n.a</td><td align=\"right\">0ns</td>"),
            std::string::npos)
      << html;

  // The links to the function groups are left out when the set has no entries.
  ProfileTimerSet empty;
  EXPECT_EQ(FormatHtml(empty).find("C functions"), std::string::npos);
}

TEST(ProfileTimer, TimeCells) {
  // The unit is chosen from the unrounded ticks: 999999999 is just under a second, so it stays in
  // milliseconds and rounds to 1000.000ms. Microseconds are cut, not rounded: 999999 ticks give
  // 999us.
  const u64 perMs = 1000000;  // 1 GHz
  struct Case {
    u64 ticks;
    const char* text;
  } const cases[] = {
      {2500000000ull, "2.500s"}, {1000000000ull, "1.000s"}, {999999999ull, "1000.000ms"},
      {5000000ull, "5.000ms"},   {1000000ull, "1.000ms"},   {999999ull, "999us"},
      {5000ull, "5us"},          {1000ull, "1us"},          {999ull, "999ns"},
      {0ull, "0ns"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(c.ticks, perMs), c.text) << c.ticks;
}

// Only the last extension counts, in any letter case, and it needs a name before it: ".htm" alone
// is not an HTML path.
TEST(ProfileTimer, ReportFormByPath) {
  struct Case {
    const char* path;
    bool html;
  } const cases[] = {
      {"report.htm", true}, {"REPORT.HTML", true}, {"a.HtM", true},        {".htm", false},
      {"report.txt", false}, {"report.html.txt", false}, {"report", false}, {"x.html", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHtmlPath(c.path), c.html) << c.path;
}

TEST(ProfileTimer, ResetProfileWithoutSetWritesNothing) {
  // The test depends on no other test having left a process-wide set behind.
  ASSERT_EQ(g_pProfileTimers, nullptr);
  DevToolsTest::TempDir dir;
  DevToolsTest::GlobalOSFS fs;
  ResetProfile((dir / "profile.txt").c_str());
  // Having nothing to report counts as success, so the result alone does not tell whether a file
  // was written.
  EXPECT_TRUE(WriteProfileReport((dir / "profile2.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "profile.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "profile2.txt"));
}

TEST(ProfileTimer, WritingARunningSetRestartsIt) {
  DevToolsTest::TempDir dir;
  DevToolsTest::GlobalOSFS fs;
  ProcessSet process;
  const u32 index = AddEntry(process.set, "tick", "Main");
  Start(process.set);
  // The scope is the whole loop body, so it is closed on every pass and two calls are counted.
  for (int i = 0; i < 2; ++i) Scope scope(process.set, index);
  const std::string htmlPath = dir / "profile.htm";
  DevToolsTest::WriteFile(htmlPath, std::string(100000, 'x'));  // truncated by the report
  EXPECT_TRUE(WriteProfileReport(htmlPath.c_str()));
  // The set is still running after the report, but its counts are back at zero, so the next report
  // covers only what follows.
  EXPECT_EQ(process.set.running, 1u);
  EXPECT_EQ(process.set.entries[index].calls, 0u);
  const std::string html = DevToolsTest::ReadFile(htmlPath);
  EXPECT_EQ(html.rfind("<html>", 0), 0u);
  EXPECT_NE(html.find(">tick</td>"), std::string::npos);
  EXPECT_NE(html.find("<td align=\"right\">2</td>"), std::string::npos) << html;

  // Three calls after the restart: the text report must show 3, not 5 with the two calls already
  // reported.
  for (int i = 0; i < 3; ++i) Scope scope(process.set, index);
  // The text form needs at least one millisecond of run time for its time base.
  const u32 began = Milliseconds();
  while (Milliseconds() - began < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string textPath = dir / "profile.csv";
  // With a set present, this writes the report to the path before it clears the entries.
  ResetProfile(textPath.c_str());
  const std::string text = DevToolsTest::ReadFile(textPath);
  EXPECT_NE(text.find("\"tick\";\"Main\";3;"), std::string::npos) << text;
  EXPECT_EQ(process.set.entries[index].calls, 0u);
  Stop(process.set);
}
