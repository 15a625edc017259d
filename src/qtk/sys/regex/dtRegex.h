// Perl-syntax regular expressions over 8-bit text (PCRE2), with the common jobs:
// splitting, joining, whole-text tests, group conversion and file wildcards.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"

namespace QTK {

class Regex : public virtual IRefCounted {
 public:
  using Range = std::pair<const char*, const char*>;

  // Compile flags, combined by OR.
  enum Flags { kIgnoreCase = 1, kMultiLine = 2, kSingleLine = 4, kExtended = 8 };

  // One match with its groups; group 0 is the whole match. Group ranges point into
  // the searched text, which must outlive this object.
  class Match : public virtual IRefCounted {
   public:
    virtual i32 GetGroupCount() const = 0;
    // Begin and end of a group; an empty range for a group that took no part.
    // Throws std::out_of_range for an index outside the groups.
    virtual Range GetGroup(i32 index) const = 0;
  };

  class MatchResults : public virtual IRefCounted {
   public:
    virtual i32 GetCount() const = 0;
    // A new match object holding a copy of match number `index` (0-based).
    virtual void GetMatch(RCPtr<Match>& out, i32 index) const = 0;
  };

  class ExInvalidSyntax : public Exception {
   public:
    explicit ExInvalidSyntax(std::string message = std::string()) : m_message(std::move(message)) {}
    std::string What() const override { return "invalid regular expression: " + m_message; }

   private:
    std::string m_message;
  };

  // Every match in the text, each search continuing where the previous match ended.
  virtual void FindAll(RCPtr<MatchResults>& out, const char* text) const = 0;
  virtual void FindAll(RCPtr<MatchResults>& out, const char* begin, const char* end) const = 0;
  virtual const char* GetPattern() const = 0;
  // The first whole match; both null when there is none.
  virtual Range FindFirst(const char* text) const = 0;
  virtual bool IsMatch(const char* text) const = 0;

  // Compiles a pattern; throws ExInvalidSyntax when the pattern is rejected.
  static RCPtr<Regex> Create(const char* pattern, i32 flags = 0);

  static bool IsMatch(RCPtr<Regex> regex, const std::string& text);
  static bool IsMatchPattern(const std::string& text, const std::string& pattern);
  // The pieces of the text between the matches: N matches give N + 1 pieces.
  static void Split(RCPtr<Regex> regex, const std::string& text, std::vector<std::string>& out);
  static void Split(const std::string& pattern, const std::string& text, std::vector<std::string>& out);
  static std::string Join(const std::vector<std::string>& pieces, const std::string& separator);
  static std::string SubMatchToString(Range range);
  static i32 SubMatchToInt(Range range);
};

// Every match of a pattern compiled case-insensitively.
RCPtr<Regex::MatchResults> RegexMatch(const char* pattern, const char* text);

// "^" + the wildcard with '*' as ".*", '.' as "\." and '?' as "." + "$"; every other
// character keeps its pattern meaning.
std::string WildcardToRegex(const std::string& wildcard);

}  // namespace QTK
