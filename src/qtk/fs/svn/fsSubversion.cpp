#include "qtk/fs/svn/fsSubversion.h"

#include <cstdlib>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/svn/svnRun.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/regex/dtRegex.h"

namespace QTK {

namespace {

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
  // The client's exit code is not looked at: adding a folder that is already
  // versioned ends with an error code although the named files were added.
  SvnRun::Run(argv, nullptr);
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
  const SvnRun::Result result = SvnRun::Run({"svn", "status", "-v", "--", LiteralTarget(path ? path : "")}, "./");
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
  // The dialog's program path is kept where the TortoiseSVN installer puts it.
  // This build has no registry reader yet; the environment variable of the same
  // meaning stands in, and without it the start fails as for a missing program.
  const char* program = std::getenv("TORTOISESVN_PROCPATH");
  SvnRun::Run({program ? program : "", "/command:commit", std::string("/path:") + (path ? path : ""), "/notempfile"},
              "./");
}

}  // namespace QTK
