/*
 * Makes a uniquely named folder under the system's temporary directory, writes test files below it
 * and deletes the whole tree on destruction; the process aborts when the folder cannot be made.
 */
#include "packTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace PackTest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qtk_pack_XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  m_path = pattern;
}

TempDir::~TempDir() {
  // With ec a failed removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

void TempDir::Write(const std::string& relative, const std::vector<u8>& bytes) const {
  const std::filesystem::path path = std::filesystem::path(m_path) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace PackTest
