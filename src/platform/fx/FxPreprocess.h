// The effect preprocessor: runs over a whole effect file (stage code included)
// before it is parsed. Object-like #define and #undef, #include through a
// handler, #if / #ifdef / #ifndef / #elif / #else / #endif with defined() and
// integer arithmetic, #error. C and C++ comments are removed. Function-like
// macros are an error. Messages read "file(line): text".
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Fx {

// Supplies the text of included files, shaped like an include interface with
// an Open and a Close: Open gives the text of the name as written in the
// directive (false when it cannot be opened); Close ends the innermost open.
class IncludeHandler {
 public:
  virtual ~IncludeHandler() = default;
  virtual bool Open(const std::string& name, std::string& text) = 0;
  virtual void Close() = 0;
};

// Resolves include names against a stack of folders: the folder of the effect
// first, then that of each file being included, so that a name inside an
// included file is relative to that file. Reading (and normalising the joined
// path) is left to the derived handler.
class FolderIncludes : public IncludeHandler {
 public:
  // The longest joined include path.
  static constexpr size_t kMaxPath = 499;
  explicit FolderIncludes(const std::string& effectPath) { PushFolderOf(effectPath); }
  bool Open(const std::string& name, std::string& text) override;
  void Close() override;
  // The joined path of the current folder and `name`, before normalising.
  std::string Join(const std::string& name) const;

 protected:
  // Reads the file at `path` (the joined path); false when it cannot be opened.
  virtual bool Read(const std::string& path, std::string& text) = 0;

 private:
  void PushFolderOf(const std::string& name);
  std::vector<std::string> m_folders;
};

// The defines of a shader key: the text after its first '|', split at every
// '|', empty pieces skipped; a piece with a blank is a name and a value, any
// other piece has the value "1".
std::vector<std::pair<std::string, std::string>> MacrosFromKey(const std::string& key);

// One line of preprocessed output comes from this file and line.
struct SourceLine {
  uint32_t file = 0;  // index into PreprocessResult::files
  uint32_t line = 0;  // 1-based
};

struct PreprocessResult {
  std::vector<std::string> lines;     // the output, one entry per line
  std::vector<SourceLine> origin;     // where each output line came from
  std::vector<std::string> files;     // file names; 0 is the main file
  std::string errors;                 // "file(line): text" lines
  // "file(line)" of an output line.
  std::string Where(uint32_t outputLine) const;
};

using Macro = std::pair<std::string, std::string>;

// Preprocesses `text` (named `file` in messages) with the macros defined
// before line 1. Returns false with `result.errors` set on an error.
bool Preprocess(const std::string& file, const std::string& text, const std::vector<Macro>& macros,
                IncludeHandler* includes, PreprocessResult& result);

}  // namespace Platform::Fx
