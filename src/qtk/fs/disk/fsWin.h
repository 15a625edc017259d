// The file system over the operating system's folders. Engine paths are UTF-8 with
// '/' (or '\') as separator, relative to the process's current folder unless
// absolute. Names are checked against the rules of the original platform (no
// reserved characters, device names, trailing dots or edge spaces), so data made
// here works everywhere, and every component is matched without regard to letter
// case, as data and scripts name files in any case.
#pragma once
#include <string>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

class CWinFS : public IFileSystem, public CRefCounted {
 public:
  class Exception : public FS::Exception {
   public:
    std::string What() const override { return "CWinFS::Exception"; }
  };
  // A path that no file may carry; holds the path as the caller gave it.
  class InvalidFileName : public Exception {
   public:
    explicit InvalidFileName(std::string path) : m_path(std::move(path)) {}
    const std::string& GetPath() const { return m_path; }
    std::string What() const override { return "invalid file name \"" + m_path + "\""; }

   private:
    std::string m_path;
  };
  class InvalidChar : public InvalidFileName {
   public:
    InvalidChar(std::string path, char c) : InvalidFileName(std::move(path)), m_char(c) {}
    char GetChar() const { return m_char; }
    std::string What() const override { return InvalidFileName::What() + ": invalid character"; }

   private:
    char m_char;
  };
  class EndsWithDot : public InvalidFileName {
   public:
    using InvalidFileName::InvalidFileName;
    std::string What() const override { return InvalidFileName::What() + ": ends with a dot"; }
  };
  class BeginsWithSpace : public InvalidFileName {
   public:
    using InvalidFileName::InvalidFileName;
    std::string What() const override { return InvalidFileName::What() + ": begins or ends with a space"; }
  };
  class ReservedWinName : public InvalidFileName {
   public:
    using InvalidFileName::InvalidFileName;
    std::string What() const override { return InvalidFileName::What() + ": reserved device name"; }
  };

  // The operating-system path of an engine path after the name checks (throws the
  // InvalidFileName kinds): separators become '/'. Letter case is not resolved here.
  static std::string ToOSPath(const char* path);
  // An operating-system path as an engine path: '\' becomes '/', except two leading ones.
  static std::string FromOSPath(const char* osPath);
  // The path on disk: checked, converted and resolved without regard to case.
  static std::string ResolvePath(const char* path);

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override;
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override;
  bool Exists(const char* path) override;
  u32 GetSize(const char* path) override;
  void Delete(const char* path) override;
  void Rename(const char* oldPath, const char* newPath) override;
  u32 GetAttributes(const char* path) override;
  void SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) override;
  void CreatePath(const char* folder) override;
  bool ReservedA(const char*, u32, u32) override { return false; }
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override;
  bool ReservedB(const char*, u32, u32) override { return false; }
  bool SetAttribute(const char*, StringId, RCPtr<IBlock>) override { return false; }
  void Flush() override {}
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = nullptr; }

  virtual u64 GetSize64(const char* path);

 protected:
  // Whether blocks of this file system serialise every transfer through one lock
  // shared by all of them.
  virtual bool SharesOneLock() const { return false; }
};

// The second variant: every transfer of every block goes through one process-wide
// lock, Exists lets invalid names through as exceptions, and GetSize answers 0.
class CWin9xFS : public CWinFS {
 public:
  bool Exists(const char* path) override;
  u32 GetSize(const char*) override { return 0; }

 protected:
  bool SharesOneLock() const override { return true; }
};

// The file system over the operating system's folders, as a new reference.
void CreateOSFileSystem(RCPtr<IFileSystem>& fs);
RCPtr<IFileSystem> CreateOSFileSystem();

}  // namespace QTK
