#include "qtk/sys/version/crVersion.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"

namespace QTK {

namespace {

// The C runtime's decimal conversion of a run of digits: 0 for none, and the
// largest value for a run too long to fit (instead of overflowing).
i32 DigitsToInt(const char* digits, size_t count) {
  i64 value = 0;
  for (size_t i = 0; i < count; ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<i32>(value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void Version::ParseText(const char* text, size_t length, Version* version) {
  i32* const fields[4] = {&version->m_major, &version->m_minor, &version->m_build, &version->m_revision};
  size_t pos = 0;
  auto atEnd = [&] { return pos >= length || text[pos] == 0; };
  for (int i = 0; i < 4; ++i) {
    const size_t start = pos;
    while (!atEnd() && IsDigit(text[pos])) ++pos;
    *fields[i] = DigitsToInt(text + start, pos - start);
    if (i == 3) break;
    if (atEnd()) return;
    ++pos;  // one separator, whatever it is
  }
  // Wrapping arithmetic: huge numbers from a bad file must not overflow.
  version->m_number = static_cast<i32>(static_cast<u32>(version->m_major) * 100u + static_cast<u32>(version->m_minor));
  version->m_shortString = FormatString("%d.%02d", version->m_major, version->m_minor);
  version->m_string = FormatString("%d.%02d.%03d", version->m_major, version->m_minor, version->m_build);
  version->m_buildString = FormatString("Build %d (%s)", version->m_build, version->m_shortString.c_str());
}

void Version::Parse(IBlock* block, Version* version) {
  const u32 size = block->GetSize();
  std::vector<char> text(static_cast<size_t>(size) + 1, 0);
  if (size) block->Read(0, text.data(), size);
  ParseText(text.data(), size, version);
}

RCPtr<Version> LoadVersion() {
  RCPtr<Version> version(new Version());
  RCPtr<IBlock> builtIn = CreateStaticMemBlock(const_cast<char*>(Version::kDefaultText),
                                               static_cast<u32>(std::strlen(Version::kDefaultText)));
  Version::Parse(builtIn.Get(), version.Get());
  try {
    if (FS::Exists("Version.txt")) {
      RCPtr<IBlock> file = FS::Open("Version.txt", FS::fRead);
      Version::Parse(file.Get(), version.Get());
      QTK_LOG(g_dcVersion, "%s\r\n", version->GetString());
    }
  } catch (...) {
    // An unreadable file leaves the built-in version.
    QTK_LOG(g_dcVersion, "Failed loading of version file %s\r\n", "Version.txt");
  }
  return version;
}

}  // namespace QTK
