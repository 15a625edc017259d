/*
 * Loads and saves ini objects through the global file system and through memory blocks, and checks
 * that failures reach the caller without damaging what the object held. LoadIni and SaveFile
 * resolve their paths through the mounted file system, so those tests hold a MountedMemFS for as
 * long as they need files. LoadFromStream and SaveToStream take a block directly and need no
 * mount. The last test reads the configuration from the source tree and hands its text over with
 * LoadFromText.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk_ini/mem_fs.h"

namespace {

using QTK::RCPtr;

std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(VOSTREL_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(IniFiles, GoldenFileRoundTripsThroughTheFileSystem) {
  MountedMemFS mounted;
  std::string golden = ReadFixture("golden.ini");
  mounted.fs->Put("config/golden.ini", golden);
  // The letter case differs from the path given to Put on purpose: TestMemFS lowers both, so they
  // meet at config/golden.ini.
  RCPtr<QTK::IIni> ini = QTK::LoadIni("Config/Golden.INI");
  EXPECT_STREQ(ini->GetString("Video", "Width"), "1024");
  EXPECT_TRUE(ini->SaveFile("out.ini"));
  EXPECT_EQ(mounted.fs->Get("out.ini"), golden);

  // Saving again replaces the file instead of appending to it.
  ini->DeleteSection("Video");
  EXPECT_TRUE(ini->SaveFile("out.ini"));
  RCPtr<QTK::IIni> back = QTK::LoadIni("out.ini");
  EXPECT_FALSE(back->HasSection("Video"));
  EXPECT_TRUE(back->HasSection("General"));
}

TEST(IniFiles, OpenFailuresReachTheCaller) {
  {
    // The inner scope ends the mount, so the checks after it run with no file system installed.
    MountedMemFS mounted;
    EXPECT_THROW(QTK::LoadIni("missing.ini"), QTK::FS::ExFileNotFound);
    RCPtr<QTK::IIni> ini = QTK::CreateIni();
    ini->SetString("A", "k", "v");
    // TestMemFS throws ExFileNotFound here. EXPECT_THROW also accepts derived types, so this shows
    // that callers can catch the broader ExNotFound.
    EXPECT_THROW(ini->LoadFile("missing.ini"), QTK::FS::ExNotFound);
    EXPECT_STREQ(ini->GetString("A", "k"), "v");  // a failed load changes nothing
  }
  // No file system installed: no mount holds any path.
  EXPECT_THROW(QTK::LoadIni("config.ini"), QTK::FS::ExPathNotFound);
  EXPECT_THROW(QTK::CreateIni()->SaveFile("x.ini"), QTK::FS::ExPathNotFound);
}

// A block whose reads fail past the first chunk, like a file on a failing disk.
class FailingBlock : public QTK::CMemBlock {
 public:
  void Read(QTK::u32 offset, void* buffer, QTK::u32 size) override {
    // Offset 0 still works, so the loader has already received valid text with the New section
    // when the error strikes.
    if (offset > 0) QTK_THROW(QTK::FS::Exception());
    CMemBlock::Read(offset, buffer, size);
  }
};

TEST(IniFiles, ReadFailureMidwayKeepsTheOldContents) {
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->SetString("Old", "key", "kept");
  // The text starts at 6 bytes, so the first key is k6, and using the growing size as the name
  // keeps the keys distinct. At 70000 bytes it exceeds two 32 KiB chunks, so one read cannot
  // deliver it.
  std::string text = "[New]\n";
  while (text.size() < 70000) text += "k" + std::to_string(text.size()) + "=v\n";
  RCPtr<QTK::IBlock> block(new FailingBlock());
  block->SetSize(static_cast<QTK::u32>(text.size()));
  block->Write(0, text.data(), static_cast<QTK::u32>(text.size()));
  EXPECT_THROW(ini->LoadFromStream(block), QTK::FS::Exception);
  EXPECT_STREQ(ini->GetString("Old", "key"), "kept");
  EXPECT_FALSE(ini->HasSection("New"));
}

TEST(IniFiles, StreamsOverMemoryBlocks) {
  // Already in saved form, with CR LF line ends and a blank line after the section, so the output
  // can be compared byte for byte.
  std::string text = "[S]\r\na=1\r\n\r\n";
  RCPtr<QTK::IBlock> source = QTK::CreateStaticMemBlock(text.data(), static_cast<QTK::u32>(text.size()));
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  EXPECT_TRUE(ini->LoadFromStream(source));
  EXPECT_EQ(source->GetRefCount(), 1u);  // the ini keeps no reference after loading
  RCPtr<QTK::IBlock> target = QTK::CreateMemBlock();
  EXPECT_TRUE(ini->SaveToStream(target));
  std::string saved(target->GetSize(), '\0');
  target->Read(0, saved.data(), target->GetSize());
  EXPECT_EQ(saved, text);

  // An empty block loads an empty ini; an empty ini writes nothing.
  RCPtr<QTK::IBlock> empty = QTK::CreateMemBlock();
  EXPECT_TRUE(ini->LoadFromStream(empty));
  EXPECT_FALSE(ini->HasSection("S"));
  RCPtr<QTK::IBlock> out = QTK::CreateMemBlock();
  EXPECT_TRUE(ini->SaveToStream(out));
  EXPECT_EQ(out->GetSize(), 0u);
}

}  // namespace

namespace {

TEST(IniFiles, ShippedConfigurationReads) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/config.ini", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // A file that cannot be opened also gives an empty string, so this stops the test before it
  // parses nothing.
  ASSERT_FALSE(text.empty());
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  EXPECT_TRUE(ini->HasSection("Debug"));
  EXPECT_TRUE(ini->HasSection("Debug Categories"));
  // GetInt returns 0 for a missing key and for text that is no number, so a positive result proves
  // the key is present and readable.
  EXPECT_GT(ini->GetInt("Engine", "LuaMemory"), 0);
}

}  // namespace
