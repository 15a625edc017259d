// Pack files made from folders, listed and extracted.
#include "tpkLib.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "qtk/fs/blkMem.h"

namespace Tpk {

namespace fs = std::filesystem;

namespace {

// Upper bound, 1 MiB, on the buffer of each copy loop below, so a large file is moved piecewise.
constexpr u32 kChunk = 1u << 20;

[[noreturn]] void Fail(const std::string& message) { QTK_THROW(ExTool(message)); }

// Reads a file of the folder into a new file of the pack, chunk by chunk.
void CopyIn(IFileSystem& pack, const fs::path& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) Fail("cannot read " + source.string());
  const std::uintmax_t size = fs::file_size(source);
  // Block sizes and offsets are u32. The limit also keeps `at` from wrapping in the loop, as it
  // never passes size.
  if (size > 0xFFFFFFFFull) Fail(source.string() + " is larger than 4 GiB");
  RCPtr<IBlock> file;
  pack.Open(file, target.c_str(), FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate);
  // The size is set once, before the data. For 2,500,000 bytes the loop then writes 1,048,576
  // twice and 402,848 last; an empty file skips the loop and stays as an entry of size 0.
  file->SetSize(static_cast<u32>(size));
  std::vector<char> buffer(std::min<std::uintmax_t>(size, kChunk));
  for (u32 at = 0; at < size;) {
    const u32 n = static_cast<u32>(std::min<std::uintmax_t>(size - at, kChunk));
    if (!in.read(buffer.data(), n)) Fail("cannot read " + source.string());
    file->Write(at, buffer.data(), n);
    at += n;
  }
}

// Recursive step of AddFolder. The prefix is empty at the top and otherwise ends in "/", so names
// can be appended directly. Names that begin with a dot are left out, and a folder so named takes
// its whole subtree with it.
void AddTree(IFileSystem& pack, const fs::path& folder, const std::string& prefix) {
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && name[0] != '.') entries.push_back(e);
  }
  // A directory iterator gives no fixed order; sorting makes the order of the entries depend on
  // the names alone.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& e : entries) {
    const std::string target = prefix + e.path().filename().string();
    // Without this test CopyIn, which opens with fTruncate, could replace an entry added earlier.
    // It also stops AddFolder from merging into names the pack already holds.
    if (pack.Exists(target.c_str())) Fail(e.path().string() + ": another name differs only in case");
    // A link to a folder fails both branches and is skipped, so links cannot lead the recursion in
    // circles. A link to a regular file is copied by its contents.
    if (e.is_directory() && !e.is_symlink()) {
      pack.CreatePath(target.c_str());
      AddTree(pack, e.path(), target + "/");
    } else if (e.is_regular_file()) {
      CopyIn(pack, e.path(), target);
    }
  }
}

// Deeper trees than this are refused: their paths would grow without bound.
constexpr int kMaxDepth = 128;

// Visits a folder before its contents, which ExtractPack relies on to have the parent directory
// ready. The set of block ids is shared by the whole walk, so a folder reached twice by separate
// routes is refused just like a true cycle.
void Walk(CPackFS& pack, const std::string& folder, int depth, std::set<u32>& seen,
          const std::function<void(const PackEntry&)>& visit) {
  if (depth > kMaxDepth) QTK_THROW(CPackFS::ExDamaged("folders nest deeper than 128 levels"));
  RCPtr<FS::IEnum> listing;
  pack.Enum(listing, folder.c_str());
  auto* entries = dynamic_cast<CPackFS::CEnum*>(listing.Get());
  for (; entries->IsValid(); entries->Next()) {
    PackEntry entry;
    entry.name.assign(entries->GetName(), entries->GetNameLength());
    entry.path = entries->GetPath();
    entry.folder = (entries->GetAttributes() & FS::aFolder) != 0;
    if (entry.folder) {
      if (!seen.insert(entries->GetBlockId()).second) QTK_THROW(CPackFS::ExDamaged("folders form a cycle"));
      visit(entry);
      Walk(pack, entry.path, depth + 1, seen, visit);
    } else {
      RCPtr<IBlock> file;
      pack.Open(file, entry.path.c_str(), FS::fRead | FS::fShareRead);
      entry.size = file->GetSize();
      visit(entry);
    }
  }
}

// A name of the pack that is safe as one component of a path on disk.
bool SafeName(const std::string& name) {
  // The explicit length 3 keeps the zero character in the searched set; a plain literal would end
  // before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

RCPtr<CPackFS> OpenPack(const std::string& packPath) {
  RCPtr<IPool> pool = OpenBlockPool(LoadFile(packPath));
  return RCPtr<CPackFS>(new CPackFS(pool));
}

}  // namespace

RCPtr<IBlock> LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which the first test catches before the cast to unsigned.
  if (size < 0 || static_cast<u64>(size) > 0xFFFFFFFFull) Fail("cannot read " + path);
  in.seekg(0);
  RCPtr<IBlock> block = CreateMemBlock(65536);
  block->SetSize(static_cast<u32>(size));
  std::vector<char> buffer(std::min<u64>(static_cast<u64>(size), kChunk));
  for (u32 at = 0; at < static_cast<u64>(size);) {
    const u32 n = static_cast<u32>(std::min<u64>(static_cast<u64>(size) - at, kChunk));
    if (!in.read(buffer.data(), n)) Fail("cannot read " + path);
    block->Write(at, buffer.data(), n);
    at += n;
  }
  return block;
}

// Writes beside the target and renames at the end, so a failed write leaves an existing file at
// path as it was.
void SaveFile(const std::string& path, RCPtr<IBlock> block) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot write " + temporary);
    const u32 size = block->GetSize();
    std::vector<char> buffer(std::min(size, kChunk));
    for (u32 at = 0; at < size;) {
      const u32 n = std::min(size - at, kChunk);
      block->Read(at, buffer.data(), n);
      if (!out.write(buffer.data(), n)) Fail("cannot write " + temporary);
      at += n;
    }
    // Buffered data may reach the disk only here, so the stream is tested again after closing and
    // before the rename.
    out.close();
    if (!out) Fail("cannot write " + temporary);
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    Fail("cannot write " + path);
  }
}

void AddFolder(IFileSystem& pack, const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Fail(folder + " is not a folder");
  AddTree(pack, folder, "");
}

void WalkPack(CPackFS& pack, const std::function<void(const PackEntry&)>& visit) {
  // The root's id is entered first, so a folder entry that points back to the root is caught at
  // once.
  std::set<u32> seen{pack.GetPool()->GetRootId()};
  Walk(pack, "", 0, seen, visit);
}

void ExtractPack(CPackFS& pack, const std::string& folder) {
  const fs::path root(folder);
  fs::create_directories(root);
  std::vector<char> buffer;
  WalkPack(pack, [&](const PackEntry& entry) {
    // The whole name is tested as well as the pieces below: a name such as "a/b" would split into
    // two acceptable components and go unnoticed.
    if (!SafeName(entry.name)) Fail("unsafe name in the pack: \"" + entry.path + "\"");
    fs::path target = root;
    size_t at = 0;
    while (true) {
      // Rebuilds the path one component at a time: "maps/a/b.txt" yields "maps", "a" and "b.txt",
      // each tested before it is joined to the target.
      const size_t slash = entry.path.find('/', at);
      const std::string name = entry.path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (!SafeName(name)) Fail("unsafe name in the pack: \"" + entry.path + "\"");
      target /= name;
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    if (entry.folder) {
      fs::create_directories(target);
      return;
    }
    RCPtr<IBlock> file;
    pack.Open(file, entry.path.c_str(), FS::fRead | FS::fShareRead);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot write " + target.string());
    const u32 size = file->GetSize();
    buffer.resize(std::min(size, kChunk));
    for (u32 done = 0; done < size;) {
      const u32 n = std::min(size - done, kChunk);
      file->Read(done, buffer.data(), n);
      if (!out.write(buffer.data(), n)) Fail("cannot write " + target.string());
      done += n;
    }
  });
}

// Builds the pack wholly in memory, so an error while adding the folder leaves packPath untouched.
// The flush and the end of the inner scope come before SaveFile reads the block.
void CreatePackFile(const std::string& packPath, const std::string& folder) {
  RCPtr<IBlock> memory = CreateMemBlock(65536);
  {
    RCPtr<IFileSystem> pack = CreatePackFS(CreateBlockPool(memory));
    AddFolder(*pack, folder);
    pack->Flush();
  }
  SaveFile(packPath, memory);
}

std::vector<std::string> ListPackFile(const std::string& packPath) {
  RCPtr<CPackFS> pack = OpenPack(packPath);
  std::vector<std::string> lines;
  WalkPack(*pack, [&](const PackEntry& entry) {
    // A folder gives "-", a tab and its path with a closing slash; a file of 12 bytes gives "12",
    // a tab and its path.
    lines.push_back(entry.folder ? "-\t" + entry.path + "/" : std::to_string(entry.size) + "\t" + entry.path);
  });
  return lines;
}

void ExtractPackFile(const std::string& packPath, const std::string& folder) {
  RCPtr<CPackFS> pack = OpenPack(packPath);
  ExtractPack(*pack, folder);
}

}  // namespace Tpk
