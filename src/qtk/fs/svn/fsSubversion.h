// Source-control hooks: hand files to the Subversion command-line client (put
// them under version control, schedule them for deletion, ask whether a path is
// versioned) and open the TortoiseSVN commit dialog for a folder. The tools run
// as outside programs with argument vectors; nothing here catches their failures.
#pragma once
#include <list>
#include <string>

#include "qtk/sys/crException.h"

namespace QTK {

// An outcome of the client that answers nothing: unexpected error text, or no
// output at all.
class ExSvnFailed : public Exception {
 public:
  explicit ExSvnFailed(std::string message) : m_message(std::move(message)) {}
  std::string What() const override { return "svn: " + m_message; }

 private:
  std::string m_message;
};

// The target-list files, paths of the global file system.
constexpr const char* kSvnAddListFile = "__qtk_svn_temp_add.txt";
constexpr const char* kSvnRemoveListFile = "__qtk_svn_temp_remove.txt";

// The target list SvnAdd (folder first) or SvnDelete hands to the client.
std::list<std::string> SvnTargets(const char* folder, const std::list<std::string>& names, bool withFolder);

// Schedules the folder (not recursively) and the named entries in it for addition.
void SvnAdd(const char* folder, const std::list<std::string>& names);
// Schedules the named entries of the folder for deletion, also modified or
// unversioned ones.
void SvnDelete(const char* folder, const std::list<std::string>& names);
// Whether the path is under version control; false outside any working copy and
// for unversioned or ignored entries.
bool SvnIsVersioned(const char* path);
// Opens the TortoiseSVN commit dialog for the path.
void SvnCommitDialog(const char* path);

}  // namespace QTK
