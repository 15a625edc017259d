// Test helpers: a temporary folder for one test, removed with everything in it
// at the end, and whole-file reads.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Creates a uniquely named folder under the system's temporary directory and deletes its tree on
// destruction; a separate function loads a file's bytes into a string.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "vostrel") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
    buffer.push_back('\0');
    if (char* made = ::mkdtemp(buffer.data())) m_path = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The path stays empty when creation failed, leaving nothing to remove.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string Sub(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A file that can't be opened yields an empty string, just like an empty file.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}
