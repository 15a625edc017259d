// Registry keys. On this platform the registry is an ini file per application,
// "$XDG_CONFIG_HOME/<maker>/<app>/registry.ini": every key is one section named
// by its full path below HKEY_LOCAL_MACHINE (for example
// "Software\Quenlor Games\Vostrel2"), every value one line of it. A key below
// "Software\<maker>\<app>" lives in that maker's and application's file; every
// other key in the file of maker "Quenlor Games" and the running application
// (QTK::GetAppNameRaw, else the executable's name).
//
// Keys are opened one level at a time and created when missing; creating a key
// writes the file at once, so a key exists from then on, across restarts. Values
// that the ini format could not hold verbatim (a ';', a line break, a leading or
// trailing blank, a leading '"') are stored quoted with %XX escapes and read
// back unchanged.
#pragma once
#include <string>

#include "qtk/sys/crException.h"

namespace QTK {

class RegKey {
 public:
  class Exception : public QTK::Exception {
   public:
    std::string What() const override { return "RegKey::Exception"; }
  };

  // The predefined root HKEY_LOCAL_MACHINE.
  RegKey() = default;

  // Opens the sub-key of the parent (a name of several levels separated by '\'
  // opens each in turn), creating it when missing. Throws RegKey::Exception for an
  // empty or unsafe name and when a missing key cannot be written to its file.
  static RegKey Open(const RegKey& parent, const std::string& name);

  // Opens the sub-key only when it exists; throws RegKey::Exception otherwise.
  // Nothing is written.
  static RegKey OpenExisting(const RegKey& parent, const std::string& name);

  // The value of exactly that name (case-sensitive), up to its first zero byte;
  // empty when there is none, when the name is empty, or when the list of values
  // cannot be read up to it (a value of 1024 or more characters of name, or whose
  // data with its terminating zero passes 1024 bytes, ends the list).
  std::string ReadString(const std::string& name) const;

  // Sets a text value (creating or replacing it) and writes the file; false when
  // the name cannot be stored or the file cannot be written. Only a key that was
  // opened can hold values: the root refuses.
  bool WriteString(const std::string& name, const std::string& value);

  // Nothing to release: the stand-in keeps no handle. The key stays usable.
  void Close() {}

  // The key's path below HKEY_LOCAL_MACHINE ("" for the root).
  const std::string& GetPath() const { return m_path; }
  // The file that holds the key.
  std::string GetFilePath() const;

  // Buffer sizes of the value listing.
  static constexpr size_t kNameBuffer = 1024;
  static constexpr size_t kDataBuffer = 1024;

 private:
  explicit RegKey(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
};

// The maker under whose folder keys outside "Software\<maker>\<app>" are kept.
constexpr const char* kRegistryMaker = "Quenlor Games";

}  // namespace QTK
