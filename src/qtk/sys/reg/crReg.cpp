/*
 * Keeps registry keys as sections of ini files and works on whole files. A key path is mapped to
 * its file, the file is loaded, and its section is then looked up, added or changed, with changes
 * saved through a temporary file. Opening walks a path level by level and yields a key that holds
 * only its path, so later reads and writes load the file afresh. The public operations take the
 * lock around these steps; the helpers rely on that and must not take it again.
 */
#include "qtk/sys/reg/crReg.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/system/SysQuery.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/system/crSystem.h"

namespace QTK {
namespace {

// Key files are read and rewritten whole; one lock keeps this process's
// read-modify-write steps apart.
std::mutex g_regLock;

[[noreturn]] void ThrowRegKey(i32 line) {
  SetThrowSite("crReg", line);
  throw RegKey::Exception();
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Empty parts are dropped, so doubled, leading or trailing backslashes do no harm and a path of
// backslashes alone gives an empty list. For "A\B" the parts are cut at 0..1 and 2..3; start then
// becomes 4, past the size of 3, and the loop ends.
std::vector<std::string> SplitKeyPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A key name component must survive as part of an ini section name.
bool IsStorableKeyName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
  for (char c : name)
    if (c == '\0' || c == '\r' || c == '\n' || c == ';' || c == '[' || c == ']' || c == '=') return false;
  return true;
}

// A value name must survive as an ini key.
bool IsStorableValueName(const std::string& name) {
  // The length limit matches ReadString, which gives up at a name of kNameBuffer characters or
  // more; storing one would hide the values listed after it.
  if (name.empty() || name.size() >= RegKey::kNameBuffer) return false;
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
  // A line that begins with '[' would read as a section header.
  if (name.front() == '[') return false;
  for (char c : name)
    if (c == '\0' || c == '\r' || c == '\n' || c == ';' || c == '=') return false;
  return true;
}

// One folder name from a maker or application name: no separators, no "." or "..".
std::string FolderName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  // "." and ".." would lead to another folder instead of naming a new one.
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

// The folder's entry of that name, found without regard to case when the exact
// name is missing (key names are not case-sensitive; the file system is).
std::string ExistingName(const std::string& parent, const std::string& name) {
  struct stat st {};
  if (::stat((parent + "/" + name).c_str(), &st) == 0) return name;
  // With no match in any case, the caller's spelling is returned and becomes the name of the
  // folder created later.
  std::string found = name;
  if (DIR* dir = ::opendir(parent.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

std::string DefaultApp() {
  std::string app = GetAppNameRaw();
  if (app.empty()) app = GetExecFilename();
  return app;
}

// The levels of one path can live in different files. "Software" alone goes to the default maker
// and application, "Software\M" to maker M with the default application, and "Software\M\A" with
// all keys below it to M's folder A.
std::string FileFor(const std::string& path) {
  std::vector<std::string> parts = SplitKeyPath(path);
  std::string maker = kRegistryMaker;
  std::string app;
  if (parts.size() >= 2 && EqualsNoCase(parts[0], "Software")) {
    maker = parts[1];
    app = parts.size() >= 3 ? parts[2] : DefaultApp();
  } else {
    app = DefaultApp();
  }
  std::string home = Platform::ConfigHome();
  std::string makerFolder = ExistingName(home, FolderName(maker));
  // The application folder is searched inside the maker folder as actually spelled on disk, so the
  // maker has to be resolved first.
  std::string appFolder = ExistingName(home + "/" + makerFolder, FolderName(app));
  return home + "/" + makerFolder + "/" + appFolder + "/registry.ini";
}

// Plain values are stored as they are, others in quotes with escapes: a;b becomes "a%3Bb", since
// ';' is 0x3B. A leading quote also forces the quoted form, or DecodeValue would take the value's
// own quotes for the wrapping. '%' is escaped only inside quotes, so a plain 50% stays unchanged.
std::string EncodeValue(const std::string& value) {
  bool plain = value.empty() || (value.front() != ' ' && value.front() != '\t' && value.front() != '"' &&
                                 value.back() != ' ' && value.back() != '\t');
  for (char c : value)
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') plain = false;
  if (plain) return value;
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : value) {
    if (c == '%' || c == ';' || c == '\r' || c == '\n' || c == '"' || c == '\0') {
      unsigned char u = static_cast<unsigned char>(c);
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeValue(const char* text) {
  std::string value = text ? text : "";
  // Only text with a quote at both ends was wrapped by EncodeValue; anything else is taken
  // literally, including its '%' signs.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    int hi = 0, lo = 0;
    // Both hex digits must lie before the closing quote. In "%3B", five characters with the
    // quotes, i is 1 and i + 3 is 4, which still fits. A '%' without two hex digits is copied as
    // it stands.
    if (value[i] == '%' && i + 3 < value.size() && (hi = HexDigit(value[i + 1])) >= 0 &&
        (lo = HexDigit(value[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The file's ini; an unreadable or missing file gives an empty one.
RCPtr<IIni> LoadKeyFile(const std::string& file, std::string* text = nullptr) {
  RCPtr<IIni> ini = CreateIni();
  std::ifstream in(file, std::ios::binary);
  if (!in) return ini;
  std::stringstream all;
  all << in.rdbuf();
  std::string content = all.str();
  ini->LoadFromText(content.data(), content.size());
  if (text) *text = content;
  return ini;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root slash,
// and running up to the size itself covers the last level, which no slash ends.
bool CreateFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a plain file has the name, so the result must be checked to be a
  // folder.
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the text beside the file and renames it over, so that a failure midway
// leaves the old file whole.
bool SaveKeyFile(const std::string& file, const std::string& text) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || !CreateFolders(file.substr(0, slash))) return false;
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  std::string pattern = file + ".XXXXXX";
  // mkostemp writes the chosen name into its argument, so it needs a writable, zero-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const char* data = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    // A write may take only part of the data; the loop goes on with the rest and repeats a call
    // interrupted by a signal.
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  ::fchmod(fd, 0600);
  // Some write errors surface only at close, so a failed close also keeps the old file in place.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

}  // namespace

std::string RegKey::GetFilePath() const { return FileFor(m_path); }

RegKey RegKey::Open(const RegKey& parent, const std::string& name) {
  std::vector<std::string> parts = SplitKeyPath(name);
  if (parts.empty()) ThrowRegKey(__LINE__);
  // All parts are checked before the first save, so a bad name deep in the path leaves no upper
  // levels created.
  for (const std::string& part : parts)
    if (!IsStorableKeyName(part)) ThrowRegKey(__LINE__);

  std::string path = parent.m_path;
  std::lock_guard<std::mutex> guard(g_regLock);
  for (const std::string& part : parts) {
    path = path.empty() ? part : path + "\\" + part;
    std::string file = FileFor(path);
    std::string text;
    RCPtr<IIni> ini = LoadKeyFile(file, &text);
    if (ini->HasSection(path.c_str())) continue;
    // The header is appended to the raw text, which keeps the rest of the file byte for byte. It
    // needs a line of its own, hence the added line break when the last line has none.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\n";
    text += "[" + path + "]\n";
    if (!SaveKeyFile(file, text)) ThrowRegKey(__LINE__);
  }
  return RegKey(path);
}

RegKey RegKey::OpenExisting(const RegKey& parent, const std::string& name) {
  std::vector<std::string> parts = SplitKeyPath(name);
  if (parts.empty()) ThrowRegKey(__LINE__);
  std::string path = parent.m_path;
  std::lock_guard<std::mutex> guard(g_regLock);
  for (const std::string& part : parts) {
    if (!IsStorableKeyName(part)) ThrowRegKey(__LINE__);
    path = path.empty() ? part : path + "\\" + part;
    // Each level must have its own section, in whichever file that level maps to; the first one
    // missing ends the walk.
    if (!LoadKeyFile(FileFor(path))->HasSection(path.c_str())) ThrowRegKey(__LINE__);
  }
  return RegKey(path);
}

// Lists the section's values in order until the name matches. The size checks come before the
// comparison, so an oversized value ends the search even when it is the one asked for.
std::string RegKey::ReadString(const std::string& name) const {
  if (name.empty() || m_path.empty()) return std::string();
  std::lock_guard<std::mutex> guard(g_regLock);
  RCPtr<IIni> ini = LoadKeyFile(FileFor(m_path));
  RCPtr<IIni::IEnum> values;
  ini->EnumKeys(m_path.c_str(), values);
  while (values->Next()) {
    const char* valueName = values->GetName();
    if (!valueName || std::strlen(valueName) >= kNameBuffer) return std::string();
    std::string data = DecodeValue(ini->GetString(m_path.c_str(), valueName));
    data = data.substr(0, std::strlen(data.c_str()));
    // The terminating zero counts: 1023 characters of data pass, 1024 do not.
    if (data.size() + 1 > kDataBuffer) return std::string();
    if (name == valueName) return data;
  }
  return std::string();
}

bool RegKey::WriteString(const std::string& name, const std::string& value) {
  if (m_path.empty() || !IsStorableValueName(name)) return false;
  std::lock_guard<std::mutex> guard(g_regLock);
  std::string file = FileFor(m_path);
  // The file is loaded again under the lock so that values written through other keys since the
  // last access are kept when the whole text is saved.
  RCPtr<IIni> ini = LoadKeyFile(file);
  ini->SetString(m_path.c_str(), name.c_str(), EncodeValue(value).c_str());
  std::string text;
  ini->SaveToText(text);
  return SaveKeyFile(file, text);
}

}  // namespace QTK
