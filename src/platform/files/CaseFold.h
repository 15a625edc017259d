// Case-insensitive path resolution over a case-sensitive disk, as data and
// scripts name files in any letter case. Each missing component is looked up in
// its folder's listing, cached per folder and refreshed when the folder changes.
#pragma once
#include <cstddef>
#include <string>

namespace Platform {

// The path as it exists on disk: every component that exists in another letter
// case is replaced by its spelling on disk (an exact spelling wins; among several
// that differ only in case the first in byte order). Components that do not exist
// are kept as given, so a new file is created with the caller's spelling.
std::string ResolveCase(const std::string& path);

// Drops the cached listing of one folder (after this process changed it) or all.
void ForgetFolder(const std::string& folder);
void ForgetAllFolders();

// Folder listings held in the cache (for tests and statistics).
size_t CachedFolderCount();

}  // namespace Platform
