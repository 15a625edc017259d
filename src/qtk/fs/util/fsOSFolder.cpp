/*
 * Walks a disk folder with std::filesystem, keeps the regular files whose names fit the mask and
 * returns their sorted paths below the resolved root. Errors travel in error codes: one that stops
 * the walk ends the loop, and the files found until then are still returned.
 */
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files/CaseFold.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/sys/regex/dtRegex.h"

namespace QTK::FS {

std::vector<std::string> ListOSFolder(const char* folder, const char* mask) {
  std::string given = folder ? folder : "";
  while (given.size() > 1 && (given.back() == '/' || given.back() == '\\')) given.pop_back();
  std::replace(given.begin(), given.end(), '\\', '/');
  const std::string root = Platform::ResolveCase(given.empty() ? std::string(".") : given);
  std::vector<std::string> result;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return result;
  RCPtr<Regex> pattern = Regex::Create(WildcardToRegex(mask ? mask : "*").c_str(), Regex::kIgnoreCase);
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied, ec);
  for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      // Keeps the next increment from entering this folder; its siblings are still visited.
      if (name == ".svn") it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(typeError) || !pattern->IsMatch(name.c_str())) continue;
    // With root "Data", the entry "Data/a/b.txt" becomes "a/b.txt" and is joined to the root again
    // with '/'.
    result.push_back(root + "/" + entry.path().lexically_relative(root).generic_string());
  }
  std::sort(result.begin(), result.end(), [](const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    // "a.txt" and "A.txt" tie without case, so the byte comparison decides and puts "A.txt" first.
    return c != 0 ? c < 0 : a < b;
  });
  return result;
}

}  // namespace QTK::FS
