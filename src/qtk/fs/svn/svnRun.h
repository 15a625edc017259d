// Runs a command-line tool for the source-control hooks: an argument vector
// through posix_spawn (no shell, so no character of a path can start another
// command), empty standard input, standard output and error collected.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crException.h"

namespace QTK {
namespace SvnRun {

// The program could not be started (missing, not executable, no resources).
class ExStartFailed : public Exception {
 public:
  ExStartFailed(std::string program, int error) : m_program(std::move(program)), m_error(error) {}
  std::string What() const override;
  int GetError() const { return m_error; }

 private:
  std::string m_program;
  int m_error;
};

struct Result {
  int exitCode = 0;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (searched in PATH) in the working folder (null: the process's own)
// and waits for it to end. Its messages are asked for in English, since callers
// read them. Throws ExStartFailed when it cannot be started.
Result Run(const std::vector<std::string>& argv, const char* workFolder);

}  // namespace SvnRun
}  // namespace QTK
