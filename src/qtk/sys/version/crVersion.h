// The program's version: four numbers from a built-in default text, replaced by
// "Version.txt" of the virtual file system when that exists.
#pragma once
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IBlock;

class IVersion : public virtual IRefCounted {
 public:
  virtual i32 GetMajor() = 0;
  virtual i32 GetMinor() = 0;
  virtual i32 GetBuild() = 0;
  virtual i32 GetRevision() = 0;
  // major * 100 + minor.
  virtual i32 GetNumber() = 0;
  // "%d.%02d" of major and minor, such as 1.01.
  virtual const char* GetShortString() = 0;
  // "%d.%02d.%03d" of major, minor and build, such as 1.01.118.
  virtual const char* GetString() = 0;
  // "Build %d (%s)" of build and the short string, such as Build 118 (1.01).
  virtual const char* GetBuildString() = 0;
};

class Version : public IVersion, public virtual CRefCounted {
 public:
  i32 GetMajor() override { return m_major; }
  i32 GetMinor() override { return m_minor; }
  i32 GetBuild() override { return m_build; }
  i32 GetRevision() override { return m_revision; }
  i32 GetNumber() override { return m_number; }
  const char* GetShortString() override { return m_shortString.c_str(); }
  const char* GetString() override { return m_string.c_str(); }
  const char* GetBuildString() override { return m_buildString.c_str(); }

  // Reads the whole block as text and sets the version from it (see ParseText).
  static void Parse(IBlock* block, Version* version);
  // Takes up to four runs of decimal digits, each followed by one separator of any
  // kind; a missing run gives 0. When the text ends after the first, second or
  // third number, the later numbers and the strings keep their values; after the
  // fourth the number and the strings are computed. The text ends at its length
  // or at its first zero byte.
  static void ParseText(const char* text, size_t length, Version* version);

  // The built-in version text.
  static constexpr const char* kDefaultText = "1.01.118.35630";

 private:
  i32 m_major = 0;
  i32 m_minor = 0;
  i32 m_build = 0;
  i32 m_revision = 0;
  i32 m_number = 0;
  std::string m_shortString;
  std::string m_string;
  std::string m_buildString;
};

// The built-in version, replaced by "Version.txt" when that exists and can be
// read. Never throws.
RCPtr<Version> LoadVersion();

}  // namespace QTK
