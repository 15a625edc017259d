// The exception family. Each throw site first records its source file and line in
// a process-wide pair, which the base constructor copies; use QTK_THROW.
#pragma once
#include <atomic>
#include <string>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

namespace Detail {
extern std::atomic<const char*> g_throwFile;
extern std::atomic<i32> g_throwLine;
}  // namespace Detail

// Records the throw site; relaxed, since only a recent site is needed.
inline void SetThrowSite(const char* file, i32 line) {
  Detail::g_throwFile.store(file, std::memory_order_relaxed);
  Detail::g_throwLine.store(line, std::memory_order_relaxed);
}

class Exception {
 public:
  Exception()
      : m_file(Detail::g_throwFile.load(std::memory_order_relaxed)),
        m_line(Detail::g_throwLine.load(std::memory_order_relaxed)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception() = default;

  const char* GetFile() const { return m_file; }
  i32 GetLine() const { return m_line; }
  // A short description of the failure for logs and error messages.
  virtual std::string What() const { return "exception"; }

 private:
  const char* m_file;
  i32 m_line;
};

// Fatal, unrecoverable errors.
class ExCritical : public Exception {
 public:
  explicit ExCritical(const char* message) : m_message(message ? message : "") {}
  const std::string& GetMessage() const { return m_message; }
  std::string What() const override { return m_message; }

 private:
  std::string m_message;
};

}  // namespace QTK

// Records the source location, then throws the exception expression.
#define QTK_THROW(...)                            \
  do {                                            \
    ::QTK::SetThrowSite(__FILE__, __LINE__);      \
    throw __VA_ARGS__;                            \
  } while (0)
