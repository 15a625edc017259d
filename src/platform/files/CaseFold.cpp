/*
 * Resolves a path component by component from the left: an exact spelling on disk is taken first,
 * otherwise the lower-cased name is looked up in the folder's listing. Listings sit in one
 * process-wide cache, and the lock is held by the public functions, not by the helpers that read
 * or fill it. A listing counts as current while the folder's inode, device and modification time
 * equal those stored with it.
 */
#include "platform/files/CaseFold.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Platform {

namespace {

// Folds only ASCII A to Z, so names that differ in the case of an accented letter do not match.
std::string Lower(const std::string& s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

struct Listing {
  timespec mtime{};
  ino_t ino = 0;
  dev_t dev = 0;
  // lower-cased name -> spelling on disk (first in byte order)
  std::unordered_map<std::string, std::string> names;
};

// A bound on the cache: a long session over a large tree must not grow it forever.
constexpr size_t kMaxFolders = 4096;

std::mutex g_lock;
std::unordered_map<std::string, Listing> g_cache;

bool SameStamp(const Listing& l, const struct stat& st) {
  return l.ino == st.st_ino && l.dev == st.st_dev && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The listing of a folder, read again when the folder changed since it was cached.
const Listing* GetListing(const std::string& folder) {
  const std::string key = folder.empty() ? "." : folder;
  struct stat st {};
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = g_cache.find(key);
  if (it != g_cache.end() && SameStamp(it->second, st)) return &it->second;
  DIR* dir = ::opendir(key.c_str());
  if (!dir) return nullptr;
  // Clearing destroys listings returned earlier, so a caller must be done with one before it asks
  // for the next.
  if (g_cache.size() >= kMaxFolders) g_cache.clear();
  Listing& listing = g_cache[key];
  listing = Listing();
  // The stamp was taken before the folder is read, so a change during the reading shows as a newer
  // time at the next call.
  listing.mtime = st.st_mtim;
  listing.ino = st.st_ino;
  listing.dev = st.st_dev;
  std::map<std::string, std::string> ordered;  // byte order decides among case twins
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string low = Lower(name);
    auto found = ordered.find(low);
    // "README" and "Readme" both fold to "readme"; 'E' sorts before 'e', so "README" is kept in
    // whatever order readdir returns them.
    if (found == ordered.end() || name < found->second) ordered[low] = name;
  }
  ::closedir(dir);
  listing.names.insert(ordered.begin(), ordered.end());
  return &listing;
}

bool ExistsExactly(const std::string& path) {
  // lstat does not follow links, so a dangling symbolic link still counts as an existing name.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveCase(const std::string& path) {
  if (path.empty() || ExistsExactly(path)) return path;

  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" keeps a final empty part: "a/b/" splits into "a", "b" and "", and joining them
  // restores the slash.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }

  std::lock_guard<std::mutex> guard(g_lock);
  std::string result;
  bool missing = false;  // once a component is missing, nothing below it exists
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i > 0) result += '/';
    if (part.empty() || part == "." || part == ".." || missing) {
      result += part;
      continue;
    }
    const std::string candidate = result + part;
    if (ExistsExactly(candidate)) {
      result = candidate;
      continue;
    }
    // Past the first component the result ends in a slash, which is cut off here. For "/x" that
    // leaves nothing and the root is listed; for a relative "x" the current folder is.
    const std::string folder = result.empty() ? std::string() : result.substr(0, result.size() - 1);
    const Listing* listing = GetListing(result.empty() ? std::string() : (folder.empty() ? "/" : folder));
    if (listing) {
      auto it = listing->names.find(Lower(part));
      if (it != listing->names.end()) {
        result += it->second;
        continue;
      }
    }
    missing = true;
    result += part;
  }
  return result;
}

void ForgetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_cache.erase(folder.empty() ? "." : folder);
}

void ForgetAllFolders() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_cache.clear();
}

size_t CachedFolderCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_cache.size();
}

}  // namespace Platform
