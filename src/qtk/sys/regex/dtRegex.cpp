// Wraps PCRE2 behind the Regex interface and builds the splitting, joining and wildcard helpers on
// it. The constructor compiles the pattern once; the find methods then run Search, which turns
// PCRE2's offsets into pointer ranges into the caller's text. FindAll gathers the ranges of
// successive searches in a result object, from which single matches are copied out on request.
// Nothing copies the searched text, so it must outlive the ranges. The code unit width has to be
// defined before pcre2.h is included, as it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "qtk/sys/regex/dtRegex.h"

#include <pcre2.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace QTK {

namespace {

class PcreMatch : public Regex::Match, public CRefCounted {
 public:
  explicit PcreMatch(std::vector<Regex::Range> groups) : m_groups(std::move(groups)) {}
  i32 GetGroupCount() const override { return static_cast<i32>(m_groups.size()); }
  Regex::Range GetGroup(i32 index) const override {
    if (index < 0 || index >= GetGroupCount()) throw std::out_of_range("invalid vector<T> subscript");
    return m_groups[static_cast<size_t>(index)];
  }

 private:
  std::vector<Regex::Range> m_groups;
};

class PcreMatchResults : public Regex::MatchResults, public CRefCounted {
 public:
  i32 GetCount() const override { return static_cast<i32>(m_matches.size()); }
  void GetMatch(RCPtr<Regex::Match>& out, i32 index) const override {
    if (index < 0 || index >= GetCount()) throw std::out_of_range("invalid vector<T> subscript");
    // The match gets its own copy of the ranges, so it stays usable after the result object is
    // released.
    out = new PcreMatch(m_matches[static_cast<size_t>(index)]);
  }
  std::vector<std::vector<Regex::Range>> m_matches;
};

class PcreRegex : public Regex, public CRefCounted {
 public:
  PcreRegex(const char* pattern, i32 flags) : m_pattern(pattern ? pattern : "") {
    uint32_t options = 0;
    if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
    if (flags & kMultiLine) options |= PCRE2_MULTILINE;
    if (flags & kSingleLine) options |= PCRE2_DOTALL;
    if (flags & kExtended) options |= PCRE2_EXTENDED;
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(m_pattern.c_str()), m_pattern.size(), options,
                           &error, &offset, nullptr);
    // Throwing here skips the destructor, but nothing leaks because m_code is null. The offset in
    // the message counts bytes into the pattern.
    if (!m_code) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      QTK_THROW(ExInvalidSyntax(std::string(reinterpret_cast<char*>(message)) + " at offset " +
                                std::to_string(offset) + " in \"" + m_pattern + "\""));
    }
    // The result is ignored on purpose: without JIT code, pcre2_match falls back to its
    // interpreter.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
  }
  ~PcreRegex() override { pcre2_code_free(m_code); }

  const char* GetPattern() const override { return m_pattern.c_str(); }

  // An empty match still returns two non-null, equal pointers. IsMatch depends on this to tell it
  // from no match.
  Range FindFirst(const char* text) const override {
    std::vector<Range> groups;
    if (!text || !Search(text, text + std::strlen(text), groups)) return {nullptr, nullptr};
    return groups[0];
  }

  bool IsMatch(const char* text) const override { return FindFirst(text).first != nullptr; }

  void FindAll(RCPtr<MatchResults>& out, const char* text) const override {
    // A null text becomes a null begin, which gives an empty result object rather than an error.
    FindAll(out, text, text ? text + std::strlen(text) : text);
  }

  void FindAll(RCPtr<MatchResults>& out, const char* begin, const char* end) const override {
    RCPtr<PcreMatchResults> results(new PcreMatchResults());
    if (begin) {
      const char* pos = begin;
      std::vector<Range> groups;
      // Each search treats the rest of the range as the start of a text. After an
      // empty match the next search starts one character further on, as Perl
      // does, so that a search over a finite text always ends.
      while (pos <= end && Search(pos, end, groups)) {
        results->m_matches.push_back(groups);
        const char* matchEnd = groups[0].second;
        if (matchEnd == groups[0].first) {
          // An empty match at the very end must stop the loop, as stepping on would pass the end.
          // The pattern x* on "ab" matches emptily at 0, 1 and 2, then stops with three matches.
          if (matchEnd == end) break;
          pos = matchEnd + 1;
        } else {
          // Because the next search sees this position as the start of a text, '^' can match again
          // here: ^a on "aaa" gives three matches, not one.
          pos = matchEnd;
        }
      }
    }
    out = results.Get();
  }

 private:
  // Searches [start, end) for the leftmost match; fills the group ranges.
  bool Search(const char* start, const char* end, std::vector<Range>& groups) const {
    // Sized from the pattern, the match data has room for every group, so a successful match
    // returns a count above 0. No match and match errors are both negative and both end as "not
    // found".
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(start), static_cast<PCRE2_SIZE>(end - start),
                               0, 0, data, nullptr);
    bool found = false;
    if (rc > 0) {
      found = true;
      uint32_t capture = 0;
      pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &capture);
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      groups.assign(capture + 1, Range(start, start));
      for (uint32_t i = 0; i <= capture; ++i) {
        // rc is one more than the highest group that matched. For (a)|(b)|(c) on "b" it is 3:
        // group 1 is below rc but unset, group 2 is set, and group 3 is beyond rc.
        if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
          groups[i] = Range(start + ovector[2 * i], start + ovector[2 * i + 1]);
        } else {
          groups[i] = Range(start, start);  // a group that took no part: empty
        }
      }
    }
    pcre2_match_data_free(data);
    return found;
  }

  std::string m_pattern;
  pcre2_code* m_code = nullptr;
};

}  // namespace

RCPtr<Regex> Regex::Create(const char* pattern, i32 flags) { return RCPtr<Regex>(new PcreRegex(pattern, flags)); }

// The text is passed as a C string, so the test ends at its first zero byte. Split passes an
// explicit end and covers the whole string.
bool Regex::IsMatch(RCPtr<Regex> regex, const std::string& text) { return regex->IsMatch(text.c_str()); }

// The pattern is compiled anew on every call, so a test repeated often is cheaper with a Regex
// kept from Create.
bool Regex::IsMatchPattern(const std::string& text, const std::string& pattern) {
  return Create(pattern.c_str(), 0)->IsMatch(text.c_str());
}

void Regex::Split(RCPtr<Regex> regex, const std::string& text, std::vector<std::string>& out) {
  out.clear();
  const char* pos = text.c_str();
  const char* const end = pos + text.size();
  RCPtr<MatchResults> results;
  regex->FindAll(results, pos, end);
  for (i32 i = 0; i < results->GetCount(); ++i) {
    RCPtr<Match> match;
    results->GetMatch(match, i);
    const Range whole = match->GetGroup(0);
    // Adjacent matches leave empty pieces between them: splitting "a,,b" at "," gives "a", "" and
    // "b".
    out.emplace_back(pos, whole.first);
    pos = whole.second;
  }
  // The rest after the last match is added even when empty; without a match it is the whole text.
  out.emplace_back(pos, end);
}

void Regex::Split(const std::string& pattern, const std::string& text, std::vector<std::string>& out) {
  Split(Create(pattern.c_str(), 0), text, out);
}

std::string Regex::Join(const std::vector<std::string>& pieces, const std::string& separator) {
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) result += separator;
    result += pieces[i];
  }
  return result;
}

std::string Regex::SubMatchToString(Range range) {
  // The null range that FindFirst returns for no match becomes an empty string.
  if (!range.first || range.first == range.second) return std::string();
  return std::string(range.first, range.second);
}

// Reads leading digits as atoi does: "12px" gives 12, and an empty range or text without a number
// gives 0.
i32 Regex::SubMatchToInt(Range range) { return std::atoi(SubMatchToString(range).c_str()); }

RCPtr<Regex::MatchResults> RegexMatch(const char* pattern, const char* text) {
  RCPtr<Regex> regex = Regex::Create(pattern, Regex::kIgnoreCase);
  RCPtr<Regex::MatchResults> results;
  regex->FindAll(results, text);
  // The results hold only ranges into the text, so they remain valid after the local regex is
  // released.
  return results;
}

std::string WildcardToRegex(const std::string& wildcard) {
  // The anchors make the pattern cover the whole name, since a search would otherwise accept any
  // part of it. "*.txt" becomes ^.*\.txt$.
  std::string pattern = "^";
  for (char c : wildcard) {
    switch (c) {
      case '*': pattern += ".*"; break;
      case '.': pattern += "\\."; break;
      case '?': pattern += "."; break;
      default: pattern += c; break;
    }
  }
  pattern += "$";
  return pattern;
}

}  // namespace QTK
