/*
 * Checks that a linker map in text form becomes a sorted symbol table that turns a code address
 * into a readable "function+offset" line. Most tests load text through MapFile, look up an address
 * with Find and pass the entry to FormatSymbol; the last one loads the map built for the crash
 * child. The table is shared by the whole process, so tests release it with Free when they are
 * done.
 */
#include <gtest/gtest.h>

#include <string>

#include "crash_support.h"
#include "qtk/sys/crash/crMapFile.h"

using namespace QTK;

namespace {

// Init is listed after symbols with higher addresses, so lookups work only if loading sorts.
// g_table lacks the "f" flag that marks functions.
const char kMap[] =
    " Vostrel2\r\n"
    "\r\n"
    "  Address         Publics by Value              Rva+Base       Lib:Object\r\n"
    "\r\n"
    " 0001:00000000       ?Run@CApp@@QAEXXZ          00401000 f   app.obj\r\n"
    " 0001:00000100       _main                      00401100 f   main.obj\r\n"
    " 0002:00000000       ?g_table@@3PAHA            00402000     data.obj\r\n"
    " 0001:00000080       ?Init@CApp@@QAEXXZ         00401080 f   app.obj\r\n"
    "\r\n"
    " Static symbols\r\n"
    "\r\n"
    " 0001:00000200       _helper                    00401200 f   util.obj\r\n"
    " 0001:00003000       _last                      00403000 f   last.obj\r\n"
    "\r\n";

class MapFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MapFile::LoadFromText(kMap)); }
  void TearDown() override { MapFile::Free(); }
};

TEST_F(MapFileTest, ReadsBothSectionsSortedByAddress) {
  EXPECT_EQ(MapFile::GetCount(), 6u);
  // 0x401090 lies between Init at 0x401080 and _main at 0x401100, so the nearest symbol below it
  // wins.
  const MapFile::Entry* e = MapFile::Find(0x401090);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "?Init@CApp@@QAEXXZ");
  EXPECT_STREQ(e->object, "app.obj");
  EXPECT_EQ(e->segment, 1u);
  EXPECT_EQ(e->offset, 0x80u);
}

// FormatSymbol gets the result of Find unchecked, so it must accept null and return false. For
// 0x4010ff the offset is 0x4010ff - 0x401080 = 0x7f.
TEST_F(MapFileTest, FindAndFormat) {
  struct Case {
    u64 address;
    bool formats;
    const char* text;
  } cases[] = {
      {0x401010, true, "00401010 CApp::Run+0x0010 (app.obj)"},
      {0x401000, false, ""},                  // a symbol's own start is not a call
      {0x4010ff, true, "004010ff CApp::Init+0x007f (app.obj)"},
      {0x401104, true, "00401104 _main+0x0004 (main.obj)"},
      {0x402010, false, ""},                  // data segment
      {0x400fff, false, ""},                  // below the first symbol
      {0x401201, true, "00401201 _helper+0x0001 (util.obj)"},
      {0x403001, false, ""},                  // above the last symbol
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(MapFile::FormatSymbol(MapFile::Find(c.address), c.address, text), c.formats) << std::hex << c.address;
    if (c.formats) {
      EXPECT_EQ(text, c.text);
    }
  }
  // Exactly the highest entry is found, but its own address is no call.
  EXPECT_NE(MapFile::Find(0x403000), nullptr);
  // No symbol follows the highest entry to bound it, so it matches at its exact address only.
  EXPECT_EQ(MapFile::Find(0x403001), nullptr);
  EXPECT_EQ(MapFile::Find(0x400fff), nullptr);
}

TEST(MapFileNames, ReadableAndBareNames) {
  EXPECT_EQ(MapFile::ReadableName("?Run@CApp@@QAEXXZ"), "CApp::Run");
  EXPECT_EQ(MapFile::ReadableName("_main"), "_main");
  EXPECT_EQ(MapFile::ReadableName("?GuardedCall@QTK::Debug@@"), "QTK::Debug::GuardedCall");
  EXPECT_EQ(MapFile::ReadableName("?free@@"), "free");
  // The 118-character scope is dropped and the plain function name remains.
  EXPECT_EQ(MapFile::ReadableName(("?f@" + std::string(118, 'c') + "@@").c_str()), "f");
  MapFile::Entry entry;
  std::snprintf(entry.name, sizeof entry.name, "%s", "?Run@CApp@@QAEXXZ");
  EXPECT_EQ(MapFile::GetBareName(&entry), "Run");
  // A null entry, as Find returns for an unknown address, gives an empty name.
  EXPECT_EQ(MapFile::GetBareName(nullptr), "");
}

// A malformed line fails the load and leaves no entries. A last line without a line end is no
// failure, but it isn't counted.
TEST(MapFileLoad, RejectsBadLinesAndStopsWithoutLineEnd) {
  struct Case {
    const char* text;
    bool loads;
    size_t count;
  } cases[] = {
      {"  Address x\n\n 0001:00000010 _f 00401010 f   a.obj\n\n", true, 1},
      {"  Address x\n\n 0001:00000010 _f 00401010 f   a.obj", true, 0},  // last line has no end
      {"  Address x\n\n 0001:0000001G _f 00401010 f   a.obj\n", false, 0},
      {"  Address x\n\n 0001 00000010 _f 00401010 f   a.obj\n", false, 0},
      {"  Address x\n\n 0001:00000010 _f 00401010 f\n", false, 0},        // flag columns missing
      {"  Address x\n\n 0001:00000010 _f zz f   a.obj\n", false, 0},
      {"  ADDRESS x\n\n 0001:00000010 _f 00401010 f   a.obj\n\n", true, 1},
      {"no sections at all\n", true, 0},
      {"", true, 0},
  };
  for (const Case& c : cases) {
    // Nothing is freed between the cases, so each count also shows that a load replaces the
    // previous table.
    EXPECT_EQ(MapFile::LoadFromText(c.text), c.loads) << c.text;
    EXPECT_EQ(MapFile::GetCount(), c.count) << c.text;
  }
  // A long name keeps 127 characters.
  std::string longName(300, 'n');
  // The numbers are hexadecimal and may be short: "10" is address 0x10. As the only entry it is
  // found at exactly that address.
  ASSERT_TRUE(MapFile::LoadFromText("  Address \n\n 1:10 " + longName + " 10 f   a.obj\n\n"));
  EXPECT_EQ(std::string(MapFile::Find(0x10)->name), longName.substr(0, 127));
  MapFile::Free();
  EXPECT_FALSE(MapFile::Load("/nonexistent/crash.map"));
}

// The build writes the child's map from its symbols.
TEST(MapFileLoad, GeneratedMapNamesTheChildsFunctions) {
  std::string path = std::string(CRASH_CHILD_PATH) + ".map";
  ASSERT_TRUE(MapFile::Load(path.c_str())) << path;
  // A loose lower bound, since the number of symbols changes with the build.
  EXPECT_GT(MapFile::GetCount(), 100u);
  std::string text = ReadWhole(path);
  EXPECT_NE(text.find("?WriteThroughNull@CrashChild@@"), std::string::npos);
  EXPECT_NE(text.find("?GuardedCall@QTK::Debug@@"), std::string::npos);
  MapFile::Free();
}

}  // namespace
