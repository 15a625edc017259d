/*
 * Turns an effect's source into one flat list of lines with comments, directives and macros
 * resolved, and remembers for each output line which file and line it came from. Preprocess loads
 * the macros, then Run walks a file line by line: plain lines go through Expand to Emit, #if
 * conditions through Evaluate, and an #include calls Run again on the text its handler supplies.
 * All nested runs share one macro table, one result and one current position, so definitions made
 * in an included file stay visible after it. An error unwinds every level and becomes the result's
 * message.
 */
#include "platform/fx/FxPreprocess.h"

#include <cctype>
#include <map>
#include <set>

namespace Platform::Fx {

namespace {

constexpr int kMaxIncludeDepth = 32;
// Counts includes over the whole run, repeats too, since a few files that include each other twice
// multiply well within the depth limit.
constexpr int kMaxIncludes = 1024;
constexpr size_t kMaxExpandedLine = 65536;
constexpr size_t kMaxOutputLines = 1u << 20;

// The cast is needed because std::isalpha is undefined for negative values, which bytes above 127
// give where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces comments by blanks, keeping every newline so that lines keep their
// numbers. Text inside double quotes is left alone.
std::string StripComments(const std::string& in) {
  std::string out = in;
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const char c = in[i];
    if (c == '"') {
      ++i;
      // A string also ends at the newline, so a missing closing quote cannot hide comments on
      // later lines.
      while (i < n && in[i] != '"' && in[i] != '\n') {
        if (in[i] == '\\' && i + 1 < n && in[i + 1] != '\n') ++i;
        ++i;
      }
      if (i < n && in[i] == '"') ++i;
    } else if (c == '/' && i + 1 < n && in[i + 1] == '/') {
      while (i < n && in[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < n && in[i + 1] == '*') {
      out[i] = out[i + 1] = ' ';
      i += 2;
      while (i < n && !(in[i] == '*' && i + 1 < n && in[i + 1] == '/')) {
        if (in[i] != '\n') out[i] = ' ';
        ++i;
      }
      if (i < n) {
        out[i] = out[i + 1] = ' ';
        i += 2;
      }
    } else {
      ++i;
    }
  }
  return out;
}

// The text after the last newline is a line as well, so "a\n" gives "a" and an empty line, and an
// empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

struct Error {
  std::string text;
};

class Preprocessor {
 public:
  Preprocessor(IncludeHandler* includes, PreprocessResult& result) : m_includes(includes), m_result(result) {}

  // The value is stored as written and expanded only where the macro is used, so a later #define
  // or #undef of a name inside it still counts.
  void Define(const std::string& name, const std::string& value) { m_macros[name] = value; }

  // Processes one file and calls itself through Include for nested ones. Apart from #include, each
  // input line gives exactly one output line, blank for directives and skipped text; the lines of
  // an included file take the place of its directive.
  void Run(const std::string& file, const std::string& text, int depth) {
    const uint32_t fileIndex = static_cast<uint32_t>(m_result.files.size());
    m_result.files.push_back(file);
    const std::vector<std::string> lines = SplitLines(StripComments(text));
    struct Cond {
      bool active;     // this branch is being output
      bool taken;      // some branch of this #if was true
      bool sawElse;
      bool parentActive;
      uint32_t line;
    };
    std::vector<Cond> conds;
    // Looking at the innermost entry is enough, because an entry is active only when its parent
    // was active as well.
    auto active = [&] { return conds.empty() || conds.back().active; };
    for (size_t i = 0; i < lines.size(); ++i) {
      m_file = fileIndex;
      m_line = static_cast<uint32_t>(i + 1);
      const std::string& raw = lines[i];
      const size_t first = raw.find_first_not_of(" \t");
      if (first == std::string::npos || raw[first] != '#') {
        Emit(active() ? Expand(raw) : std::string());
        continue;
      }
      // A directive: "#" blanks name rest.
      size_t p = raw.find_first_not_of(" \t", first + 1);
      std::string name, rest;
      if (p != std::string::npos) {
        size_t q = p;
        while (q < raw.size() && IsIdentChar(raw[q])) ++q;
        name = raw.substr(p, q - p);
        rest = Trim(raw.substr(q));
      }
      if (name == "if" || name == "ifdef" || name == "ifndef") {
        // In an inactive parent the condition is not evaluated, so a malformed one raises no error
        // there, but the entry is still pushed to pair with its #endif.
        const bool parent = active();
        bool value = false;
        if (parent) {
          if (name == "if") value = Evaluate(rest) != 0;
          else value = (m_macros.count(Identifier(rest, name)) != 0) == (name == "ifdef");
        }
        conds.push_back({parent && value, value, false, parent, m_line});
      } else if (name == "elif") {
        if (conds.empty() || conds.back().sawElse) Fail("#elif without #if");
        Cond& c = conds.back();
        // A chain outputs at most one branch: with #if 0, #elif 1, #elif 1 the second branch sets
        // taken, and the third is switched off without its expression being read.
        if (c.parentActive && !c.taken) {
          const bool value = Evaluate(rest) != 0;
          c.active = value;
          c.taken = value;
        } else {
          c.active = false;
        }
      } else if (name == "else") {
        if (conds.empty() || conds.back().sawElse) Fail("#else without #if");
        Cond& c = conds.back();
        c.sawElse = true;
        // Order counts: active needs taken as the earlier branches left it, before the next line
        // sets it.
        c.active = c.parentActive && !c.taken;
        c.taken = true;
      } else if (name == "endif") {
        if (conds.empty()) Fail("#endif without #if");
        conds.pop_back();
      } else if (!active()) {
        // Other directives of inactive branches are skipped unread.
      } else if (name == "define") {
        size_t q = 0;
        while (q < rest.size() && IsIdentChar(rest[q])) ++q;
        const std::string macro = rest.substr(0, q);
        if (macro.empty() || !IsIdentStart(macro[0])) Fail("#define without a macro name");
        // Only a parenthesis directly after the name makes a macro function-like: "A(x)" fails,
        // while "A (x)" defines A as "(x)".
        if (q < rest.size() && rest[q] == '(') Fail("function-like macro '" + macro + "' is not supported");
        m_macros[macro] = Trim(rest.substr(q));
      } else if (name == "undef") {
        m_macros.erase(Identifier(rest, name));
      } else if (name == "include") {
        Include(rest, depth);
        m_file = fileIndex;
        m_line = static_cast<uint32_t>(i + 1);
      } else if (name == "error") {
        Fail("#error " + rest);
      } else if (name == "pragma" || name == "line" || name.empty()) {
        // Not ours: ignored.
      } else {
        Fail("unknown directive #" + name);
      }
      if (name != "include") Emit(std::string());
    }
    if (!conds.empty()) {
      m_file = fileIndex;
      m_line = conds.back().line;
      Fail("#if without #endif");
    }
  }

  [[noreturn]] void Fail(const std::string& text) {
    throw Error{m_result.files[m_file] + "(" + std::to_string(m_line) + "): " + text};
  }

 private:
  void Emit(std::string line) {
    if (m_result.lines.size() >= kMaxOutputLines) Fail("effect too long");
    m_result.lines.push_back(std::move(line));
    m_result.origin.push_back({m_file, m_line});
  }

  std::string Identifier(const std::string& rest, const std::string& directive) {
    size_t q = 0;
    while (q < rest.size() && IsIdentChar(rest[q])) ++q;
    if (q == 0 || !IsIdentStart(rest[0])) Fail("#" + directive + " without a macro name");
    return rest.substr(0, q);
  }

  void Include(const std::string& rest, int depth) {
    if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
      Fail("#include expects \"name\"");
    const std::string name = rest.substr(1, rest.size() - 2);
    if (depth + 1 > kMaxIncludeDepth) Fail("includes nested too deeply");
    if (++m_includeCount > kMaxIncludes) Fail("too many includes");
    std::string text;
    if (!m_includes || !m_includes->Open(name, text)) Fail("cannot open include file '" + name + "'");
    // Close must also run when the nested file fails, or the handler would keep that file as its
    // innermost open one.
    try {
      Run(name, text, depth + 1);
    } catch (...) {
      m_includes->Close();
      throw;
    }
    m_includes->Close();
  }

  // Expands object-like macros in a line (identifiers outside strings).
  std::string Expand(const std::string& line) {
    std::set<std::string> active;
    return ExpandWith(line, active);
  }

  // Recursive step of Expand. active holds the macros being expanded around this text; such a name
  // is copied as it stands, which ends cycles. With A defined as B and B as A, the line A becomes
  // B, then A, and stays A.
  std::string ExpandWith(const std::string& line, std::set<std::string>& active) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"') {
        const size_t start = i++;
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          ++i;
        }
        if (i < line.size()) ++i;
        out.append(line, start, i - start);
      } else if (IsIdentStart(c)) {
        const size_t start = i;
        while (i < line.size() && IsIdentChar(line[i])) ++i;
        const std::string id = line.substr(start, i - start);
        auto it = m_macros.find(id);
        if (it != m_macros.end() && !active.count(id)) {
          active.insert(id);
          out += ExpandWith(it->second, active);
          active.erase(id);
        } else {
          out += id;
        }
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Numbers such as 1e5f or 0x1F are not identifiers.
        const size_t start = i;
        while (i < line.size() && (IsIdentChar(line[i]) || line[i] == '.')) ++i;
        out.append(line, start, i - start);
      } else {
        out += c;
        ++i;
      }
      if (out.size() > kMaxExpandedLine) Fail("macro expansion too long");
    }
    return out;
  }

  // --- #if expressions ---------------------------------------------------------------
  int64_t Evaluate(const std::string& expr) {
    // defined X and defined(X) are replaced before expansion.
    std::string text;
    // Replacing defined first keeps its operand unexpanded: with FOO defined as 0, expansion would
    // turn defined(FOO) into defined(0).
    size_t i = 0;
    while (i < expr.size()) {
      if (IsIdentStart(expr[i])) {
        size_t q = i;
        while (q < expr.size() && IsIdentChar(expr[q])) ++q;
        const std::string id = expr.substr(i, q - i);
        if (id == "defined") {
          size_t r = expr.find_first_not_of(" \t", q);
          bool paren = r != std::string::npos && expr[r] == '(';
          if (paren) r = expr.find_first_not_of(" \t", r + 1);
          if (r == std::string::npos || !IsIdentStart(expr[r])) Fail("defined without a macro name");
          size_t e = r;
          while (e < expr.size() && IsIdentChar(expr[e])) ++e;
          const std::string macro = expr.substr(r, e - r);
          if (paren) {
            e = expr.find_first_not_of(" \t", e);
            if (e == std::string::npos || expr[e] != ')') Fail("missing ')' after defined");
            ++e;
          }
          text += m_macros.count(macro) ? " 1 " : " 0 ";
          i = e;
        } else {
          text += id;
          i = q;
        }
      } else {
        text += expr[i++];
      }
    }
    m_expr = Expand(text);
    m_pos = 0;
    m_nesting = 0;
    if (Trim(m_expr).empty()) Fail("#if without an expression");
    const int64_t v = Conditional();
    Skip();
    if (m_pos != m_expr.size()) Fail("unexpected text in #if expression");
    return v;
  }

  void Skip() {
    while (m_pos < m_expr.size() && (m_expr[m_pos] == ' ' || m_expr[m_pos] == '\t')) ++m_pos;
  }
  bool Accept(const char* op) {
    Skip();
    const size_t n = std::char_traits<char>::length(op);
    if (m_expr.compare(m_pos, n, op) != 0) return false;
    // Do not take the first character of a longer operator.
    if (n == 1 && m_pos + 1 < m_expr.size()) {
      // In "1 || 0" BitOr asks for | before LogicalOr asks for ||. Without this test it would take
      // the first bar and then find the second where an operand belongs.
      const char a = op[0], b = m_expr[m_pos + 1];
      if ((a == '&' && b == '&') || (a == '|' && b == '|') || (a == '<' && (b == '<' || b == '=')) ||
          (a == '>' && (b == '>' || b == '=')) || (a == '!' && b == '=') || (a == '=' && b == '='))
        return false;
    }
    m_pos += n;
    return true;
  }
  // Top of a recursive descent parser in which each function handles one precedence level and
  // calls the next tighter one for its operands. Both branches are computed whatever c is, since
  // computing them is what moves m_pos past their text.
  int64_t Conditional() {
    const int64_t c = LogicalOr();
    if (!Accept("?")) return c;
    const int64_t a = Conditional();
    if (!Accept(":")) Fail("missing ':' in #if expression");
    const int64_t b = Conditional();
    return c ? a : b;
  }
  int64_t LogicalOr() {
    int64_t v = LogicalAnd();
    while (Accept("||")) {
      // The right side is read into r first; writing v || LogicalAnd() would skip the call when v
      // is set and leave its text unread.
      const int64_t r = LogicalAnd();
      v = (v || r) ? 1 : 0;
    }
    return v;
  }
  int64_t LogicalAnd() {
    int64_t v = BitOr();
    while (Accept("&&")) {
      const int64_t r = BitOr();
      v = (v && r) ? 1 : 0;
    }
    return v;
  }
  int64_t BitOr() {
    int64_t v = BitXor();
    while (Accept("|")) v |= BitXor();
    return v;
  }
  int64_t BitXor() {
    int64_t v = BitAnd();
    while (Accept("^")) v ^= BitAnd();
    return v;
  }
  int64_t BitAnd() {
    int64_t v = Equality();
    while (Accept("&")) v &= Equality();
    return v;
  }
  int64_t Equality() {
    int64_t v = Relational();
    for (;;) {
      if (Accept("==")) v = v == Relational();
      else if (Accept("!=")) v = v != Relational();
      else return v;
    }
  }
  int64_t Relational() {
    int64_t v = Shift();
    for (;;) {
      if (Accept("<=")) v = v <= Shift();
      else if (Accept(">=")) v = v >= Shift();
      else if (Accept("<")) v = v < Shift();
      else if (Accept(">")) v = v > Shift();
      else return v;
    }
  }
  int64_t Shift() {
    int64_t v = Additive();
    for (;;) {
      // The mask keeps the count in 0 to 63, as larger or negative counts are undefined in C++; a
      // shift by 65 therefore shifts by 1.
      if (Accept("<<")) v = static_cast<int64_t>(static_cast<uint64_t>(v) << (Additive() & 63));
      else if (Accept(">>")) v = v >> (Additive() & 63);
      else return v;
    }
  }
  int64_t Additive() {
    int64_t v = Multiplicative();
    for (;;) {
      // Unsigned arithmetic wraps where int64_t overflow would be undefined; Multiplicative and
      // Unary do the same.
      if (Accept("+")) v = static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(Multiplicative()));
      else if (Accept("-")) v = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(Multiplicative()));
      else return v;
    }
  }
  int64_t Multiplicative() {
    int64_t v = Unary();
    for (;;) {
      if (Accept("*")) {
        v = static_cast<int64_t>(static_cast<uint64_t>(v) * static_cast<uint64_t>(Unary()));
      } else if (Accept("/") || Accept("%")) {
        // m_pos is just past the operator Accept took; this has to be read before Unary moves it
        // on.
        const bool div = m_expr[m_pos - 1] == '/';
        const int64_t r = Unary();
        if (r == 0) Fail("division by zero in #if expression");
        // The quotient 2^63 does not fit in int64_t, so it wraps back to INT64_MIN, with remainder
        // 0.
        if (v == INT64_MIN && r == -1) v = div ? v : 0;
        else v = div ? v / r : v % r;
      } else {
        return v;
      }
    }
  }
  int64_t Unary() {
    // Each parenthesis and each prefix operator recurses through here, so this one counter limits
    // both.
    if (++m_nesting > 256) Fail("#if expression nested too deeply");
    int64_t v;
    if (Accept("!")) v = !Unary();
    else if (Accept("~")) v = ~Unary();
    else if (Accept("-")) v = static_cast<int64_t>(0 - static_cast<uint64_t>(Unary()));
    else if (Accept("+")) v = Unary();
    else v = Primary();
    --m_nesting;
    return v;
  }
  int64_t Primary() {
    Skip();
    if (Accept("(")) {
      const int64_t v = Conditional();
      if (!Accept(")")) Fail("missing ')' in #if expression");
      return v;
    }
    if (m_pos < m_expr.size() && std::isdigit(static_cast<unsigned char>(m_expr[m_pos]))) {
      uint64_t v = 0;
      int base = 10;
      if (m_expr[m_pos] == '0' && m_pos + 1 < m_expr.size() && (m_expr[m_pos + 1] == 'x' || m_expr[m_pos + 1] == 'X')) {
        base = 16;
        m_pos += 2;
      } else if (m_expr[m_pos] == '0') {
        base = 8;
      }
      bool any = base == 8;
      while (m_pos < m_expr.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m_expr[m_pos])));
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0 || d >= base) break;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        any = true;
        ++m_pos;
      }
      while (m_pos < m_expr.size() && (m_expr[m_pos] == 'u' || m_expr[m_pos] == 'U' || m_expr[m_pos] == 'l' || m_expr[m_pos] == 'L'))
        ++m_pos;
      // A letter or digit left behind means the number was malformed: 08 stops at the 8, which is
      // no octal digit, and 12ab stops at the a.
      if (!any || (m_pos < m_expr.size() && IsIdentChar(m_expr[m_pos]))) Fail("bad number in #if expression");
      return static_cast<int64_t>(v);
    }
    if (m_pos < m_expr.size() && IsIdentStart(m_expr[m_pos])) {
      // An identifier that is no macro counts as 0.
      while (m_pos < m_expr.size() && IsIdentChar(m_expr[m_pos])) ++m_pos;
      return 0;
    }
    Fail("bad #if expression");
  }

  IncludeHandler* m_includes;
  PreprocessResult& m_result;
  std::map<std::string, std::string> m_macros;
  uint32_t m_file = 0, m_line = 0;
  std::string m_expr;
  size_t m_pos = 0;
  int m_nesting = 0;
  int m_includeCount = 0;
};

}  // namespace

void FolderIncludes::PushFolderOf(const std::string& name) {
  std::string top = m_folders.empty() ? std::string() : m_folders.back();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) top.append(name, 0, slash + 1);
  m_folders.push_back(std::move(top));
}

std::string FolderIncludes::Join(const std::string& name) const {
  return (m_folders.empty() ? std::string() : m_folders.back()) + "/" + name;
}

bool FolderIncludes::Open(const std::string& name, std::string& text) {
  const std::string path = Join(name);
  const bool ok = path.size() <= kMaxPath && Read(path, text);
  // The folder is pushed whatever the result, as the name was written.
  PushFolderOf(name);
  // A failed open leaves the stack as it was, matching Include, which calls Close only after
  // success.
  if (!ok) m_folders.pop_back();
  return ok;
}

void FolderIncludes::Close() {
  if (!m_folders.empty()) m_folders.pop_back();
}

// For example "water|FOG|LIGHTS 4" gives FOG with "1" and LIGHTS with "4". Only the first blank
// separates, so later blanks belong to the value.
std::vector<std::pair<std::string, std::string>> MacrosFromKey(const std::string& key) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t bar = key.find('|');
  if (bar == std::string::npos) return out;
  size_t start = bar + 1;
  for (;;) {
    const size_t end = key.find('|', start);
    const std::string piece = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) {
      const size_t blank = piece.find(' ');
      if (blank == std::string::npos) out.emplace_back(piece, "1");
      else out.emplace_back(piece.substr(0, blank), piece.substr(blank + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string PreprocessResult::Where(uint32_t outputLine) const {
  if (outputLine >= origin.size()) {
    if (origin.empty()) return (files.empty() ? std::string() : files[0]) + "(1)";
    outputLine = static_cast<uint32_t>(origin.size() - 1);
  }
  const SourceLine& s = origin[outputLine];
  return files[s.file] + "(" + std::to_string(s.line) + ")";
}

bool Preprocess(const std::string& file, const std::string& text, const std::vector<Macro>& macros,
                IncludeHandler* includes, PreprocessResult& result) {
  result = PreprocessResult();
  Preprocessor pp(includes, result);
  for (const Macro& m : macros) pp.Define(m.first, m.second);
  try {
    pp.Run(file, text, 0);
  } catch (const Error& e) {
    // The first error ends the run, so there is at most one message.
    result.errors = e.text;
    return false;
  }
  return true;
}

}  // namespace Platform::Fx
