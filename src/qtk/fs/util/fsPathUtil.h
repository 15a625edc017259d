// Path strings and whole files around the global file system.
#pragma once
#include <list>
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// Removes empty segments, "." segments and segments cancelled by a following
// "..", in place. ".." at the very start, or at the end without a following '/',
// stays. A ".." that removes the first segment leaves the result starting with '/'.
void NormalizePath(char* path);

// Whether the folder exists as a real folder on disk, past every mount.
bool IsFolderUnpacked(const char* folder);
// IsFolderUnpacked, and the folder holds a ".svn" folder.
bool IsFolderSynched(const char* folder);

namespace FS {

// Cuts the path back to its parent folder, keeping the parent's trailing separator.
bool StripLastPathPart(std::string& path);
// first: the text before the first '/', rest: after it; without '/', first is
// empty and rest the whole path.
void SplitFirstPathPart(const std::string& path, std::string& first, std::string& rest);

// Reads a whole file as text (up to its first NUL byte); false on any failure,
// leaving text unchanged.
bool ReadWholeFile(const char* path, std::string& text);
// Creates or replaces the file with the text; false on any failure.
bool WriteStringToFile(const char* path, const std::string& text);
// Creates or replaces the file with each line followed by CR LF.
void WriteLinesToFile(const char* path, const std::list<std::string>& lines);
// Deletes the folder and everything in it.
void DeleteTree(const char* folder);
// Copies the 16-byte local creation time of the entry when its file system knows it.
void ReadTimeAttribute(const char* path, u8 time[16]);

}  // namespace FS
}  // namespace QTK
