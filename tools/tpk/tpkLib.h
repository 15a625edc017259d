// Pack files made from folders, listed and extracted, through the block pool and
// the pack file system. Pack files are read whole into memory and written whole.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qtk/fs/pack/fsPack.h"

namespace Tpk {

using namespace QTK;

// A failure of the tool itself (a file it cannot read or write, a name that
// cannot be extracted safely); What() says what and where.
class ExTool : public FS::Exception {
 public:
  explicit ExTool(std::string message) : m_message(std::move(message)) {}
  std::string What() const override { return m_message; }

 private:
  std::string m_message;
};

struct PackEntry {
  std::string path;  // '/'-separated, as the pack spells it
  std::string name;  // the last component's bytes exactly (any byte may occur)
  bool folder = false;
  u32 size = 0;  // of a file
};

// The whole file in a memory block; a missing or unreadable file throws ExTool.
RCPtr<IBlock> LoadFile(const std::string& path);
// Writes the block to the file (through a temporary file renamed over it).
void SaveFile(const std::string& path, RCPtr<IBlock> block);

// Copies the folder's tree into the pack (names beginning with '.' are left out,
// entries in name order). Two names that differ only in case throw ExTool.
void AddFolder(IFileSystem& pack, const std::string& folder);
// Every entry of the pack, depth first in the pack's order. A folder reached a
// second time (a damaged pack whose folders form a cycle) or folders nested deeper
// than 128 levels throw CPackFS::ExDamaged.
void WalkPack(CPackFS& pack, const std::function<void(const PackEntry&)>& visit);
// Writes every entry below the folder (created when missing). A name that could
// leave the folder ("..", ".", a separator, a zero byte) throws ExTool.
void ExtractPack(CPackFS& pack, const std::string& folder);

// The commands: a new pack file from a folder; the listing lines ("<size>\t<path>"
// for files, "-\t<path>/" for folders); the extraction of a pack file.
void CreatePackFile(const std::string& packPath, const std::string& folder);
std::vector<std::string> ListPackFile(const std::string& packPath);
void ExtractPackFile(const std::string& packPath, const std::string& folder);

}  // namespace Tpk
