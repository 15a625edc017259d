#include "qtk/fs/svn/fsSubversion.h"

#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/reg/crReg.h"
#include "qtk/sys/regex/dtRegex.h"
#include "qtk/sys/system/crSystem.h"

namespace QTK {

namespace {

struct Output {
  std::string out;
  std::string err;
};

std::string BlockText(const RCPtr<IBlock>& block) {
  std::string text(block->GetSize(), '\0');
  if (!text.empty()) block->Read(0, text.data(), static_cast<u32>(text.size()));
  return text;
}

// Runs the tool with an empty standard input and collects what it writes; its
// exit code is not looked at. Throws ExRunProcessFailed when it cannot start.
Output Run(const char* folder, const std::vector<std::string>& argv) {
  RCPtr<IBlock> input = CreateMemBlock(256);
  RCPtr<IBlock> output = CreateMemBlock(256);
  RCPtr<IBlock> error = CreateMemBlock(256);
  RunProcess(folder, argv, input, output, error);
  return {BlockText(output), BlockText(error)};
}

// The client reads "name@rev" as a peg revision; a trailing '@' keeps an '@'
// inside a local path literal.
std::string LiteralTarget(const std::string& path) {
  return path.find('@') == std::string::npos ? path : path + "@";
}

// Where the client finds the list file: its operating-system path when the global
// file system knows one, else the name, relative to the process's current folder.
std::string ListFileArgument(const char* listFile) {
  std::string osPath;
  if (FS::GetOSPath(osPath, listFile) && !osPath.empty()) return osPath;
  return listFile;
}

void RunWithTargets(const char* folder, const std::list<std::string>& names, bool add) {
  const char* listFile = add ? kSvnAddListFile : kSvnRemoveListFile;
  FS::WriteLinesToFile(listFile, SvnTargets(folder, names, add));
  std::vector<std::string> argv = {"svn"};
  if (add) {
    argv.insert(argv.end(), {"add", "-q", "-N"});
  } else {
    argv.insert(argv.end(), {"del", "-q", "--force"});
  }
  argv.insert(argv.end(), {"--targets", ListFileArgument(listFile)});
  // Adding a folder that is already versioned ends with an error code although the
  // named files were added: the exit code tells nothing here.
  Run(nullptr, argv);
  FS::Delete(listFile);
}

}  // namespace

std::list<std::string> SvnTargets(const char* folder, const std::list<std::string>& names, bool withFolder) {
  std::string base = folder ? folder : "";
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  std::list<std::string> targets;
  if (withFolder) targets.push_back(LiteralTarget(base));
  for (const std::string& name : names) targets.push_back(LiteralTarget(base + "/" + name));
  return targets;
}

void SvnAdd(const char* folder, const std::list<std::string>& names) { RunWithTargets(folder, names, true); }

void SvnDelete(const char* folder, const std::list<std::string>& names) { RunWithTargets(folder, names, false); }

bool SvnIsVersioned(const char* path) {
  // "--" ends the options: a path that begins with '-' stays a path.
  const Output result = Run("./", {"svn", "status", "-v", "--", LiteralTarget(path ? path : "")});
  if (!result.err.empty() && result.err.size() < 32768) {
    // The client ends its lines with LF here and with CR LF on other systems.
    RCPtr<Regex> notWorkingCopy = Regex::Create("is not a working copy\r?\n$", 0);
    if (notWorkingCopy->IsMatch(result.err.c_str())) return false;
    throw ExSvnFailed(result.err);
  }
  if (result.out.empty()) throw ExSvnFailed(std::string("no status for ") + (path ? path : ""));
  // '?': not under version control; 'I': ignored, not under version control either.
  return result.out[0] != '?' && result.out[0] != 'I';
}

void SvnCommitDialog(const char* path) {
  // The dialog's program is where the TortoiseSVN installer records it. The key is
  // only opened, never created: a query leaves the registry as it was.
  const RegKey software = RegKey::OpenExisting(RegKey(), "Software");
  const RegKey tortoise = RegKey::OpenExisting(software, "TortoiseSVN");
  const std::string program = tortoise.ReadString("ProcPath");
  // Started directly with its arguments: no command interpreter sees the path.
  Run("./", {program, "/command:commit", std::string("/path:") + (path ? path : ""), "/notempfile"});
}

}  // namespace QTK
