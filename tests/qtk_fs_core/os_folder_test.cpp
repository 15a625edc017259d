// Listing operating-system folders past the mounts: recursion, ".svn" skipped,
// masks and letter case, a stable order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qtk/fs/util/fsFolderEnum.h"

namespace fs = std::filesystem;

TEST(ListOSFolder, RecursiveSortedCaseResolvedWithoutSvn) {
  const fs::path root = fs::temp_directory_path() / ("vostrel_osfolder_" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* f : {"Shaders/b.FH", "Shaders/a.fh", "Shaders/VNX/common.fh", "Shaders/VNX/x.fx", "Shaders/.svn/skip.fh",
                        "Shaders/VNX/.svn/deep.fh", "Shaders/lib/Z.fh"}) {
    fs::create_directories((root / f).parent_path());
    std::ofstream(root / f) << "x";
  }
  const std::string base = root.string();
  const std::vector<std::string> all = QTK::FS::ListOSFolder((base + "/shaders/").c_str(), "*.fh");
  const std::vector<std::string> expected = {base + "/Shaders/a.fh", base + "/Shaders/b.FH", base + "/Shaders/lib/Z.fh",
                                             base + "/Shaders/VNX/common.fh"};
  EXPECT_EQ(all, expected);
  // The subfolder named in another case gives the same spelling as the first listing.
  const std::vector<std::string> vnx = QTK::FS::ListOSFolder((base + "/shaders/vnx").c_str(), "*.fh");
  EXPECT_EQ(vnx, std::vector<std::string>{base + "/Shaders/VNX/common.fh"});
  EXPECT_TRUE(QTK::FS::ListOSFolder((base + "/missing").c_str(), "*.fh").empty());
  fs::remove_all(root);
}
