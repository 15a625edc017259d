// Parsing and checking an effect: the global scope of parameters, samplers,
// GLSL blocks, stage units and techniques, and the final GLSL of every pass.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/fx/FxEffect.h"
#include "platform/fx/FxStates.h"

namespace Platform::Fx {

namespace {

// Thrown by Parser::Fail and caught in CompileEffect, so the first mistake ends the parse. The
// text already starts with the place in the source.
struct CompileError {
  std::string text;
};

enum class Tok { End, Ident, Number, String, Punct };

// For a string, `text` holds the contents without quotes and escapes; for punctuation it is a
// single character, so "==" arrives as two tokens.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t pos = 0;  // offset in the joined text
};

// A named vertex or pixel stage. The offsets point into the parser's joined text, so the body is
// copied and rewritten afresh for each pass that uses it.
struct Unit {
  bool vertex = false;
  size_t begin = 0, end = 0;  // body text, without the braces
};

struct GlslBlock {
  size_t begin = 0, end = 0;
};

// The float's bit pattern as a word, so that floats and integers can share one array: 1.0f becomes
// 0x3F800000. memcpy avoids the undefined behaviour of a pointer cast.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A recursive-descent parser with one token of lookahead: every parsing method starts with m_tok
// on its first token and leaves it on the one after its last. Names resolve while parsing, so a
// texture, state parameter or stage unit must be declared before it is used. GLSL is put together
// after the last declaration, so uniforms and shared blocks reach a pass even when they stand
// below its technique.
class Parser {
 public:
  // Joins the preprocessed lines into one text and notes where each begins. Line i of the text
  // therefore matches entry i of the preprocessor's origin list, which LineOf, Marked and
  // BuildPass rely on.
  explicit Parser(const PreprocessResult& pp) : m_pp(pp) {
    for (size_t i = 0; i < pp.lines.size(); ++i) {
      m_lineStarts.push_back(m_text.size());
      m_text += pp.lines[i];
      m_text += '\n';
    }
  }

  void Run(EffectDesc& out) {
    m_out = &out;
    out.files = m_pp.files;
    Next();
    while (m_tok.kind != Tok::End) {
      if (IsPunct(";")) {
        Next();
      } else if (IsWord("glsl")) {
        Next();
        GlslBlock b;
        RawBlock(b.begin, b.end);
        m_glsl.push_back(b);
      } else if (IsWord("vertex") || IsWord("pixel")) {
        const bool vertex = IsWord("vertex");
        Next();
        const Token name = ExpectIdent("stage unit name");
        if (m_units.count(name.text)) Fail(name, "unit '" + name.text + "' is defined twice");
        Unit u;
        u.vertex = vertex;
        RawBlock(u.begin, u.end);
        m_units[name.text] = u;
      } else if (IsWord("technique")) {
        TechniqueDecl();
      } else if (IsWord("sampler2D") || IsWord("samplerCUBE")) {
        SamplerDecl();
      } else {
        ParameterDecl();
      }
    }
    if (out.techniques.empty()) Fail(m_tok, "the effect has no technique");
    // This waits for the end of the file because a pass takes in the uniforms and GLSL blocks of
    // the whole effect.
    for (Technique& t : out.techniques)
      for (Pass& p : t.passes) BuildPass(p);
  }

 private:
  // --- tokens ---------------------------------------------------------------
  uint32_t LineOf(size_t pos) const {
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), pos);
    return static_cast<uint32_t>((it - m_lineStarts.begin()) - 1);
  }
  [[noreturn]] void Fail(const Token& t, const std::string& text) const {
    // The offset is held to the last character, so that an error at the very end still names a
    // line of the text.
    throw CompileError{m_pp.Where(LineOf(std::min(t.pos, m_text.empty() ? 0 : m_text.size() - 1))) + ": " + text};
  }
  [[noreturn]] void Fail(const std::string& text) const { Fail(m_tok, text); }

  void Next() {
    size_t& i = m_pos;
    while (i < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[i]))) ++i;
    m_tok = Token();
    m_tok.pos = i;
    if (i >= m_text.size()) {
      // The end token points at the last character instead of past it, which gives "at end of
      // file" errors a line to report.
      m_tok.pos = m_text.empty() ? 0 : m_text.size() - 1;
      return;
    }
    const char c = m_text[i];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t s = i;
      while (i < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[i])) || m_text[i] == '_')) ++i;
      m_tok.kind = Tok::Ident;
      m_tok.text = m_text.substr(s, i - s);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[i + 1])))) {
      const size_t s = i;
      while (i < m_text.size()) {
        const char d = m_text[i];
        if (std::isalnum(static_cast<unsigned char>(d)) || d == '.') {
          // A sign belongs to the number only straight after an exponent's e: "1e-5" is one token.
          // In a hex number E is a digit, so "0xE-1" stops before the minus. The loop takes in any
          // letters and digits, and Number rejects malformed ones such as "2x".
          ++i;
        } else if ((d == '-' || d == '+') && (m_text[i - 1] == 'e' || m_text[i - 1] == 'E') &&
                   !(i - s >= 2 && (m_text[s + 1] == 'x' || m_text[s + 1] == 'X'))) {
          ++i;
        } else {
          break;
        }
      }
      m_tok.kind = Tok::Number;
      m_tok.text = m_text.substr(s, i - s);
    } else if (c == '"') {
      ++i;
      std::string s;
      while (i < m_text.size() && m_text[i] != '"' && m_text[i] != '\n') {
        // A backslash is dropped and the next character kept as it is, so \" gives a quote and \n
        // gives the letter n. A string cannot run over the end of its line.
        if (m_text[i] == '\\' && i + 1 < m_text.size() && m_text[i + 1] != '\n') ++i;
        s += m_text[i++];
      }
      if (i >= m_text.size() || m_text[i] != '"') Fail(m_tok, "unterminated string");
      ++i;
      m_tok.kind = Tok::String;
      m_tok.text = s;
    } else {
      m_tok.kind = Tok::Punct;
      m_tok.text = std::string(1, c);
      ++i;
    }
  }
  bool IsPunct(const char* p) const { return m_tok.kind == Tok::Punct && m_tok.text == p; }
  bool IsWord(const char* w) const { return m_tok.kind == Tok::Ident && m_tok.text == w; }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(std::string("expected '") + p + "'" + (m_tok.kind == Tok::End ? " at end of file" : " before '" + m_tok.text + "'"));
    Next();
  }
  Token ExpectIdent(const char* what) {
    if (m_tok.kind != Tok::Ident) Fail(std::string("expected ") + what);
    Token t = m_tok;
    Next();
    return t;
  }

  // A brace-delimited block taken as raw text; the current token is '{'.
  void RawBlock(size_t& begin, size_t& end) {
    if (!IsPunct("{")) Fail("expected '{'");
    const Token open = m_tok;
    // Scans the characters directly instead of calling Next, because GLSL need not split into this
    // parser's tokens. Braces are counted wherever they stand, so the block ends at the '}' that
    // brings the depth back to 0.
    size_t i = m_tok.pos + 1;
    begin = i;
    int depth = 1;
    while (i < m_text.size()) {
      if (m_text[i] == '{') ++depth;
      else if (m_text[i] == '}' && --depth == 0) break;
      ++i;
    }
    if (depth != 0) Fail(open, "missing '}'");
    end = i;
    // Tokenising resumes after the closing brace, and Next loads the first token beyond the block.
    m_pos = i + 1;
    Next();
  }

  // --- values -----------------------------------------------------------------
  double Number(bool allowBool) {
    bool negative = false;
    // Signs may repeat and each minus flips the result, so "--3" is 3.
    while (IsPunct("-") || IsPunct("+")) {
      if (IsPunct("-")) negative = !negative;
      Next();
    }
    double v;
    if (allowBool && (IsWord("true") || IsWord("false"))) {
      v = IsWord("true") ? 1 : 0;
    } else if (m_tok.kind == Tok::Number) {
      std::string t = m_tok.text;
      const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
      // Drops one float or half suffix, as in "1.5f". Hex numbers keep theirs because f is a digit
      // there: 0x1F is 31.
      if (!hex && !t.empty() && (t.back() == 'f' || t.back() == 'F' || t.back() == 'h' || t.back() == 'H')) t.pop_back();
      char* end = nullptr;
      v = hex ? static_cast<double>(std::strtoull(t.c_str(), &end, 16)) : std::strtod(t.c_str(), &end);
      // The conversion must use up the whole token, so "1.2.3" is an error and not 1.2.
      if (end == t.c_str() || *end != 0) Fail("bad number '" + m_tok.text + "'");
    } else {
      Fail("expected a number");
    }
    Next();
    return negative ? -v : v;
  }

  // Converts a parsed value to the 32 bits stored for a parameter or state. Integers drop their
  // fraction, and both signed and unsigned spellings fit: -1 and 4294967295 each give 0xFFFFFFFF.
  // The range test comes before the casts because casting a double that does not fit is undefined;
  // it is negated so that a NaN also gives 0.
  static uint32_t Word(uint32_t type, double v) {
    if (type == kTypeFloat) return FloatBits(static_cast<float>(v));
    if (type == kTypeBool) return v != 0 ? 1u : 0u;
    if (!(v >= -2147483648.0 && v <= 4294967295.0)) return 0;
    return v < 0 ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<uint32_t>(static_cast<int64_t>(v));
  }

  // Reads a string, a single number or a braced list into `p`. The caller must already have sized
  // and zeroed p.words for a numeric type, since values fill it from the front and a short list
  // leaves the rest at 0.
  void Initialiser(Parameter& p) {
    if (p.desc.type == kTypeString) {
      if (m_tok.kind != Tok::String) Fail("expected a string for '" + p.desc.name + "'");
      p.text = m_tok.text;
      Next();
      return;
    }
    if (!p.IsNumeric()) Fail("'" + p.desc.name + "' takes no initialiser");
    std::vector<double> values;
    if (IsPunct("{")) {
      // Inner braces only group and leave no trace in the result: {{1, 2}, {3, 4}} gives 1, 2, 3,
      // 4. `continue` in a do-while goes to the condition, so the brace that brings the depth to 0
      // ends the loop.
      int depth = 0;
      do {
        if (IsPunct("{")) {
          ++depth;
          Next();
          continue;
        }
        if (IsPunct("}")) {
          --depth;
          Next();
          // A comma after the outermost brace is left in place, for the caller's check for ';' to
          // reject.
          if (depth > 0 && IsPunct(",")) Next();
          continue;
        }
        values.push_back(Number(true));
        if (IsPunct(",")) Next();
        else if (!IsPunct("}")) Fail("expected ',' or '}' in initialiser");
        // Bounds memory while the list is being read; the comparison with the parameter's own size
        // comes after the loop.
        if (values.size() > 65536) Fail("initialiser too long");
      } while (depth > 0);
    } else {
      values.push_back(Number(true));
    }
    if (values.size() > p.Count()) Fail("too many values for '" + p.desc.name + "'");
    for (size_t i = 0; i < values.size(); ++i) p.words[i] = Word(p.desc.type, values[i]);
  }

  // Fills in type, class and shape from a type word, or returns false when it is unknown. "float3"
  // is a vector of 1 row and 3 columns, and "float4x3" a matrix of 4 rows and 3 columns. Vectors
  // and matrices exist for float only, with sizes 2 to 4; strings and textures have 0 rows and
  // columns.
  bool Type(const std::string& word, ParameterDesc& d) {
    d.rows = d.columns = 1;
    if (word == "bool") { d.type = kTypeBool; d.paramClass = kClassScalar; return true; }
    if (word == "int") { d.type = kTypeInt; d.paramClass = kClassScalar; return true; }
    if (word == "float") { d.type = kTypeFloat; d.paramClass = kClassScalar; return true; }
    if (word == "string") { d.type = kTypeString; d.paramClass = kClassObject; d.rows = d.columns = 0; return true; }
    if (word == "texture" || word == "texture2D" || word == "textureCUBE") {
      d.type = word == "texture" ? kTypeTexture : word == "texture2D" ? kTypeTexture2D : kTypeTextureCube;
      d.paramClass = kClassObject;
      d.rows = d.columns = 0;
      return true;
    }
    if (word.size() == 6 && word.compare(0, 5, "float") == 0 && word[5] >= '2' && word[5] <= '4') {
      d.type = kTypeFloat;
      d.paramClass = kClassVector;
      d.columns = static_cast<uint32_t>(word[5] - '0');
      return true;
    }
    if (word.size() == 8 && word.compare(0, 5, "float") == 0 && word[5] >= '2' && word[5] <= '4' && word[6] == 'x' &&
        word[7] >= '2' && word[7] <= '4') {
      d.type = kTypeFloat;
      d.paramClass = kClassMatrixRows;
      d.rows = static_cast<uint32_t>(word[5] - '0');
      d.columns = static_cast<uint32_t>(word[7] - '0');
      return true;
    }
    return false;
  }

  // Reads an optional "<type name = value; ...>" list. The annotations go into one array shared by
  // parameters, techniques and passes, and the owner gets their indices back; without a '<' the
  // list is empty. An annotation must have a value and cannot be a texture.
  std::vector<uint32_t> Annotations() {
    std::vector<uint32_t> list;
    if (!IsPunct("<")) return list;
    Next();
    while (!IsPunct(">")) {
      if (m_tok.kind == Tok::End) Fail("missing '>' after annotations");
      Parameter a;
      const Token type = ExpectIdent("annotation type");
      if (!Type(type.text, a.desc) || a.desc.type == kTypeTexture || a.desc.type == kTypeTexture2D || a.desc.type == kTypeTextureCube)
        Fail(type, "unknown annotation type '" + type.text + "'");
      a.desc.name = ExpectIdent("annotation name").text;
      a.words.assign(a.Count(), 0);
      Expect("=");
      Initialiser(a);
      Expect(";");
      list.push_back(static_cast<uint32_t>(m_out->annotations.size()));
      m_out->annotations.push_back(std::move(a));
      if (m_out->annotations.size() > 65536) Fail("too many annotations");
    }
    Next();
    return list;
  }

  // Parameters are only ever appended, because samplers and pass states refer to them by index;
  // removing or reordering them would break those references.
  void AddParameter(Parameter p, const Token& name) {
    for (const Parameter& q : m_out->parameters)
      if (q.desc.name == p.desc.name) Fail(name, "'" + p.desc.name + "' is declared twice");
    if (m_units.count(p.desc.name)) Fail(name, "'" + p.desc.name + "' is already a stage unit");
    m_out->parameters.push_back(std::move(p));
    if (m_out->parameters.size() > 65536) Fail(name, "too many parameters");
  }

  // Parses type, name, array size, semantic, annotations and initialiser, in that fixed order,
  // with all but type and name optional. Run sends any token it does not recognise here, so a
  // stray symbol is reported as an unknown type.
  void ParameterDecl() {
    Parameter p;
    bool columnMajor = false;
    if (IsWord("row_major") || IsWord("column_major")) {
      columnMajor = IsWord("column_major");
      Next();
    }
    const Token type = m_tok;
    if (type.kind != Tok::Ident || !Type(type.text, p.desc)) Fail(type, "unknown type '" + type.text + "'");
    Next();
    // Matrices are row-major unless declared otherwise. On other types the keyword is accepted and
    // has no effect.
    if (columnMajor && p.desc.paramClass == kClassMatrixRows) p.desc.paramClass = kClassMatrixColumns;
    const Token name = ExpectIdent("parameter name");
    p.desc.name = name.text;
    if (IsPunct("[")) {
      Next();
      const double n = Number(false);
      // Only whole sizes from 1 to 4096 pass, which leaves `elements` above 0 for arrays; Uniforms
      // writes no brackets when it is 0.
      if (!(n >= 1 && n <= 4096) || n != std::floor(n)) Fail(name, "bad array size of '" + name.text + "'");
      p.desc.elements = static_cast<uint32_t>(n);
      Expect("]");
    }
    if (IsPunct(":")) {
      Next();
      p.desc.semantic = ExpectIdent("semantic").text;
    }
    p.annotations = Annotations();
    p.desc.annotations = static_cast<uint32_t>(p.annotations.size());
    p.words.assign(p.IsNumeric() ? p.Count() : 0, 0);
    if (IsPunct("=")) {
      Next();
      Initialiser(p);
    }
    Expect(";");
    AddParameter(std::move(p), name);
  }

  // Parses a sampler with its optional sampler_state block. The texture is stored as a parameter
  // index and the other states as pairs of code and value, in the order written.
  void SamplerDecl() {
    Parameter p;
    p.desc.type = IsWord("sampler2D") ? kTypeSampler2D : kTypeSamplerCube;
    p.desc.paramClass = kClassObject;
    Next();
    const Token name = ExpectIdent("sampler name");
    p.desc.name = name.text;
    p.annotations = Annotations();
    p.desc.annotations = static_cast<uint32_t>(p.annotations.size());
    if (IsPunct("=")) {
      Next();
      if (!IsWord("sampler_state")) Fail("expected sampler_state");
      Next();
      Expect("{");
      while (!IsPunct("}")) {
        const Token state = ExpectIdent("sampler state");
        Expect("=");
        if (state.text == "Texture") {
          Expect("<");
          const Token tex = ExpectIdent("texture parameter");
          Expect(">");
          const int32_t index = FindParameter(tex.text);
          if (index < 0) Fail(tex, "unknown parameter '" + tex.text + "'");
          const uint32_t t = m_out->parameters[static_cast<size_t>(index)].desc.type;
          if (t != kTypeTexture && t != kTypeTexture2D && t != kTypeTextureCube) Fail(tex, "'" + tex.text + "' is not a texture");
          p.textureParam = index;
        } else {
          const StateInfo* info = FindSamplerState(state.text);
          if (!info) Fail(state, "unknown sampler state '" + state.text + "'");
          // The null argument makes StateValue refuse the <NAME> form, so sampler states are fixed
          // when the effect is compiled.
          p.samplerStates.push_back({info->code, StateValue(*info, nullptr)});
        }
        Expect(";");
      }
      Next();
    }
    Expect(";");
    // A sampler's unit is the number of samplers declared before it: the first gets 0, the third
    // 2. Reordering the declarations therefore renumbers the units.
    uint32_t samplers = 0;
    for (const Parameter& q : m_out->parameters)
      if (q.desc.type == kTypeSampler2D || q.desc.type == kTypeSamplerCube) ++samplers;
    if (samplers >= Gfx::kMaxSamplers) Fail(name, "too many samplers");
    p.unit = samplers;
    AddParameter(std::move(p), name);
  }

  int32_t FindParameter(const std::string& name) const {
    for (size_t i = 0; i < m_out->parameters.size(); ++i)
      if (m_out->parameters[i].desc.name == name) return static_cast<int32_t>(i);
    return -1;
  }

  // A state's value: a number, true, false, a value name, or <PARAM> (only
  // where `param` is given).
  uint32_t StateValue(const StateInfo& info, int32_t* param) {
    // For <NAME> the parameter's index goes to `param` and the returned 0 is just a filler. The
    // parameter must be a scalar, because a state holds a single word.
    if (IsPunct("<")) {
      if (!param) Fail("a sampler state takes no parameter");
      Next();
      const Token name = ExpectIdent("parameter name");
      Expect(">");
      const int32_t index = FindParameter(name.text);
      if (index < 0) Fail(name, "unknown parameter '" + name.text + "'");
      const Parameter& p = m_out->parameters[static_cast<size_t>(index)];
      if (!p.IsNumeric() || p.desc.paramClass != kClassScalar) Fail(name, "'" + name.text + "' is not a bool, int or float");
      *param = index;
      return 0;
    }
    // true and false are left for Number, which turns them into 1 and 0; other words are looked up
    // among the names this state accepts.
    if (m_tok.kind == Tok::Ident && !IsWord("true") && !IsWord("false")) {
      uint32_t code;
      if (!FindStateValue(info, m_tok.text, code)) Fail("unknown value '" + m_tok.text + "' for " + info.name);
      Next();
      return code;
    }
    const double v = Number(true);
    // The state's kind decides the encoding, not how the number is written: 0.5 is stored as float
    // bits 0x3F000000 for a float state and as 0 for the rest.
    if (info.isFloat) return FloatBits(static_cast<float>(v));
    return Word(kTypeInt, v);
  }

  // Parses a technique and its passes. A pass must name both a vertex and a pixel unit, each
  // defined earlier and of the matching stage, which lets BuildPass look them up without checking.
  // Render states are kept in the order written, repeats included.
  void TechniqueDecl() {
    Next();
    Technique t;
    const Token name = ExpectIdent("technique name");
    t.name = name.text;
    t.annotations = Annotations();
    Expect("{");
    while (!IsPunct("}")) {
      if (!IsWord("pass")) Fail("expected pass");
      // Kept so that a missing unit is reported at the word "pass" and not at the closing brace,
      // where it is noticed.
      const Token passWord = m_tok;
      Next();
      Pass p;
      p.name = ExpectIdent("pass name").text;
      p.annotations = Annotations();
      Expect("{");
      while (!IsPunct("}")) {
        const Token state = ExpectIdent("pass state");
        Expect("=");
        if (state.text == "VertexShader" || state.text == "PixelShader") {
          const Token unit = ExpectIdent("stage unit name");
          auto it = m_units.find(unit.text);
          const bool vertex = state.text == "VertexShader";
          if (it == m_units.end()) Fail(unit, "unknown stage unit '" + unit.text + "'");
          if (it->second.vertex != vertex) Fail(unit, "'" + unit.text + "' is not a " + (vertex ? "vertex" : "pixel") + " unit");
          (vertex ? p.vertexUnit : p.pixelUnit) = unit.text;
        } else {
          const StateInfo* info = FindRenderState(state.text);
          if (!info) Fail(state, "unknown state '" + state.text + "'");
          PassState s;
          s.state = info->code;
          s.value = StateValue(*info, &s.param);
          p.states.push_back(s);
        }
        Expect(";");
      }
      if (p.vertexUnit.empty()) Fail(passWord, "pass '" + p.name + "' names no vertex unit");
      if (p.pixelUnit.empty()) Fail(passWord, "pass '" + p.name + "' names no pixel unit");
      Next();
      t.passes.push_back(std::move(p));
      if (t.passes.size() > 256) Fail("too many passes");
    }
    Next();
    if (t.passes.empty()) Fail(name, "technique '" + t.name + "' has no pass");
    m_out->techniques.push_back(std::move(t));
    if (m_out->techniques.size() > 256) Fail("too many techniques");
  }

  // --- GLSL -------------------------------------------------------------------
  // The text of [begin, end) with "#line" markers wherever its origin jumps.
  std::string Marked(size_t begin, size_t end) const {
    std::string out;
    uint32_t line = LineOf(begin);
    const SourceLine& o = m_pp.origin[line];
    // The marker carries the file's index, not its name; MapGlslLog turns that index back into a
    // name in the driver's messages.
    out += "#line " + std::to_string(o.line) + " " + std::to_string(o.file) + "\n";
    // Keep the first line's column by blanking what precedes the block on it.
    out.append(begin - m_lineStarts[line], ' ');
    SourceLine last = o;
    for (size_t i = begin; i < end; ++i) {
      out += m_text[i];
      if (m_text[i] == '\n' && i + 1 < end) {
        ++line;
        const SourceLine& n = m_pp.origin[line];
        if (n.file != last.file || n.line != last.line + 1)
          out += "#line " + std::to_string(n.line) + " " + std::to_string(n.file) + "\n";
        last = n;
      }
    }
    out += '\n';
    return out;
  }

  static std::string GlslType(const Parameter& p) {
    const ParameterDesc& d = p.desc;
    if (d.type == kTypeBool) return "bool";
    if (d.type == kTypeInt) return "int";
    if (d.type == kTypeSampler2D) return "sampler2D";
    if (d.type == kTypeSamplerCube) return "samplerCube";
    if (d.rows == 1) return d.columns == 1 ? "float" : "vec" + std::to_string(d.columns);
    if (d.rows == d.columns) return "mat" + std::to_string(d.rows);
    // GLSL names matrices by columns first, so the effect's float4x3, with 4 rows and 3 columns,
    // becomes mat3x4.
    return "mat" + std::to_string(d.columns) + "x" + std::to_string(d.rows);
  }

  std::string Uniforms() const {
    std::string out;
    for (const Parameter& p : m_out->parameters) {
      // Strings and textures have no uniform of their own; a shader reaches a texture through its
      // sampler.
      if (!p.IsNumeric() && p.desc.type != kTypeSampler2D && p.desc.type != kTypeSamplerCube) continue;
      out += "uniform " + GlslType(p) + " " + p.desc.name;
      if (p.desc.elements) out += "[" + std::to_string(p.desc.elements) + "]";
      out += ";\n";
    }
    return out;
  }

  static std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
  }

  // Rewrites the semantic declarations at the unit's top level in place
  // (newlines kept): vertex inputs get their attribute locations, the colour
  // outputs of a pixel unit their targets. `defines` receives the names that
  // stand for the first target.
  std::string Lower(const Unit& u, std::string& defines) const {
    std::string body = m_text.substr(u.begin, u.end - u.begin);
    int depth = 0;
    size_t stmt = 0;
    for (size_t i = 0; i <= body.size(); ++i) {
      const char c = i < body.size() ? body[i] : ';';
      // Tracks brace depth so that semicolons inside functions are passed over; the next top-level
      // statement starts after the closing brace.
      if (c == '{') { if (depth++ == 0) stmt = i + 1; continue; }
      if (c == '}') { if (--depth == 0) stmt = i + 1; continue; }
      if (c != ';' || depth != 0) continue;
      const std::string text = body.substr(stmt, i - stmt);
      const size_t colon = text.find(':');
      const std::string head = Trimmed(text);
      const bool isIn = head.compare(0, 3, "in ") == 0 || head.compare(0, 3, "in\t") == 0;
      const bool isOut = head.compare(0, 4, "out ") == 0 || head.compare(0, 4, "out\t") == 0;
      // Only a top-level `in` or `out` declaration with a colon is rewritten. Other statements,
      // including varyings without a semantic, stay as they are.
      if (colon != std::string::npos && (isIn || isOut) && i < body.size()) {
        const std::string decl = Trimmed(text.substr(0, colon));
        const std::string sem = Trimmed(text.substr(colon + 1));
        std::string replacement;
        // Without a blank in the declaration find_last_of returns npos, and adding 1 wraps to 0,
        // so the whole text counts as the name.
        const size_t nameStart = decl.find_last_of(" \t") + 1;
        const std::string name = decl.substr(nameStart);
        if (u.vertex && isIn) {
          const char* loc = AttributeLocation(sem);
          if (!loc) Fail(Token{Tok::Ident, sem, u.begin + stmt}, "unknown vertex input semantic '" + sem + "'");
          // For example, "in vec3 P : POSITION" becomes "layout(location = VNX_POSITION0) in vec3
          // P".
          replacement = std::string("layout(location = ") + loc + ") " + decl;
        } else if (!u.vertex && isOut) {
          int target = -1;
          if (sem == "COLOR" || sem == "COLOR0") target = 0;
          else if (sem.size() == 6 && sem.compare(0, 5, "COLOR") == 0 && sem[5] >= '1' && sem[5] <= '3') target = sem[5] - '0';
          if (target < 0) Fail(Token{Tok::Ident, sem, u.begin + stmt}, "unknown output semantic '" + sem + "'");
          // The first target loses its declaration altogether: "out vec4 C : COLOR;" leaves blank
          // space, and a #define makes C stand for vnx_Color. Targets 1 to 3 keep theirs, with a
          // location added.
          if (target == 0) defines += "#define " + name + " vnx_Color\n";
          else replacement = "layout(location = " + std::to_string(target) + ") " + decl;
        } else {
          // Reached by a vertex unit's outputs and a pixel unit's inputs, which must be declared
          // without a semantic.
          Fail(Token{Tok::Ident, sem, u.begin + stmt}, "semantic '" + sem + "' on a varying");
        }
        // The statement's line breaks are put back behind the replacement. BuildPass counts them
        // to place its #line markers, so losing one would shift the later error lines.
        std::string keep;
        for (char ch : text)
          if (ch == '\n') keep += '\n';
        const std::string repl = replacement + keep;
        body.replace(stmt, text.size(), repl);
        // The body has changed length, so the scan moves to the ';' that now follows the
        // replacement.
        i = stmt + repl.size();
        if (i >= body.size() || body[i] != ';') {
          // Keep the statement's ';' for declarations; the first target's is blanked.
        }
        if (replacement.empty() && i < body.size()) body[i] = ' ';
      }
      stmt = i + 1;
    }
    return body;
  }

  // Maps a vertex semantic to the name written as its location, or null when it is not in the
  // table. Matching is case-sensitive, and apart from POSITION1 a semantic without a number means
  // the same as number 0.
  static const char* AttributeLocation(const std::string& sem) {
    static const std::pair<const char*, const char*> kTable[] = {
        {"POSITION", "VNX_POSITION0"}, {"POSITION0", "VNX_POSITION0"}, {"POSITION1", "VNX_POSITION1"},
        {"BLENDWEIGHT", "VNX_BLENDWEIGHT"}, {"BLENDWEIGHT0", "VNX_BLENDWEIGHT"},
        {"BLENDINDICES", "VNX_BLENDINDICES"}, {"BLENDINDICES0", "VNX_BLENDINDICES"},
        {"NORMAL", "VNX_NORMAL"}, {"NORMAL0", "VNX_NORMAL"}, {"PSIZE", "VNX_PSIZE"}, {"PSIZE0", "VNX_PSIZE"},
        {"COLOR", "VNX_COLOR0"}, {"COLOR0", "VNX_COLOR0"}, {"COLOR1", "VNX_COLOR1"},
        {"TANGENT", "VNX_TANGENT"}, {"TANGENT0", "VNX_TANGENT"}, {"BINORMAL", "VNX_BINORMAL"}, {"BINORMAL0", "VNX_BINORMAL"},
        {"TEXCOORD", "VNX_TEXCOORD0"}, {"TEXCOORD0", "VNX_TEXCOORD0"}, {"TEXCOORD1", "VNX_TEXCOORD1"},
        {"TEXCOORD2", "VNX_TEXCOORD2"}, {"TEXCOORD3", "VNX_TEXCOORD3"}, {"TEXCOORD4", "VNX_TEXCOORD4"},
        {"TEXCOORD5", "VNX_TEXCOORD5"},
    };
    for (const auto& e : kTable)
      if (sem == e.first) return e.second;
    return nullptr;
  }

  void BuildPass(Pass& p) const {
    const std::string uniforms = Uniforms();
    std::string shared;
    for (const GlslBlock& b : m_glsl) shared += Marked(b.begin, b.end);
    for (int stage = 0; stage < 2; ++stage) {
      const Unit& u = m_units.at(stage == 0 ? p.vertexUnit : p.pixelUnit);
      std::string defines;
      const std::string body = Lower(u, defines);
      // The lowered body keeps the unit's lines; mark it like the original.
      std::string marked = Marked(u.begin, u.end);
      const size_t firstNl = marked.find('\n');
      // The defines follow the shared blocks so that they rename identifiers in the unit alone.
      // They also come before the unit's first #line marker, so they do not disturb its line
      // numbers.
      std::string out = uniforms + shared + defines + marked.substr(0, firstNl + 1);
      out.append(u.begin - m_lineStarts[LineOf(u.begin)], ' ');
      // Re-insert the markers of the original between the lowered lines.
      uint32_t line = LineOf(u.begin);
      SourceLine last = m_pp.origin[line];
      // Walks the lowered body in step with the original lines, which works because Lower keeps
      // the number of line breaks.
      for (size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (body[i] == '\n' && i + 1 < body.size()) {
          ++line;
          const SourceLine& n = m_pp.origin[std::min<size_t>(line, m_pp.origin.size() - 1)];
          if (n.file != last.file || n.line != last.line + 1)
            out += "#line " + std::to_string(n.line) + " " + std::to_string(n.file) + "\n";
          last = n;
        }
      }
      out += '\n';
      (stage == 0 ? p.vertexGlsl : p.pixelGlsl) = out;
    }
  }

  // Held by reference, so the preprocessor's result must outlive the parser.
  const PreprocessResult& m_pp;
  std::string m_text;
  std::vector<size_t> m_lineStarts;
  // Offset of the first character after m_tok; RawBlock moves it past a whole block.
  size_t m_pos = 0;
  Token m_tok;
  EffectDesc* m_out = nullptr;
  std::map<std::string, Unit> m_units;
  std::vector<GlslBlock> m_glsl;
};

}  // namespace

// Preprocesses and then parses. On failure it returns false with `errors` set and `out` empty, so
// a caller never sees half an effect.
bool CompileEffect(const std::string& file, const std::string& source, const std::vector<Macro>& macros,
                   IncludeHandler* includes, EffectDesc& out, std::string& errors) {
  out = EffectDesc();
  errors.clear();
  PreprocessResult pp;
  if (!Preprocess(file, source, macros, includes, pp)) {
    errors = pp.errors;
    return false;
  }
  try {
    Parser parser(pp);
    parser.Run(out);
  } catch (const CompileError& e) {
    errors = e.text;
    out = EffectDesc();
    return false;
  }
  return true;
}

// Replaces "index:line" in a driver's log with "file(line)". With "a.fx" as file 0, "0:12(5):
// error" becomes "a.fx(12): error", the bracketed column being dropped, and "ERROR: 0:12:" becomes
// "ERROR: a.fx(12):".
std::string MapGlslLog(const std::string& log, const std::vector<std::string>& files) {
  // Mesa and glslang write "0:12(5): error: ..." or "ERROR: 0:12: ...".
  std::string out;
  size_t i = 0;
  while (i < log.size()) {
    size_t j = i;
    while (j < log.size() && std::isdigit(static_cast<unsigned char>(log[j]))) ++j;
    size_t k = j;
    // The number must not continue a word or another number, so the 2 in "vec2:3" is not taken for
    // a file index.
    if (j > i && (i == 0 || !std::isalnum(static_cast<unsigned char>(log[i - 1]))) && k < log.size() && log[k] == ':') {
      size_t m = k + 1;
      while (m < log.size() && std::isdigit(static_cast<unsigned char>(log[m]))) ++m;
      if (m > k + 1) {
        const unsigned long file = std::strtoul(log.substr(i, j - i).c_str(), nullptr, 10);
        // An index outside the list is no file of this effect, so its text is copied unchanged.
        if (file < files.size()) {
          out += files[file] + "(" + log.substr(k + 1, m - k - 1) + ")";
          i = m;
          if (i < log.size() && log[i] == '(') {
            const size_t close = log.find(')', i);
            if (close != std::string::npos) i = close + 1;
          }
          continue;
        }
      }
    }
    if (j > i) {
      out.append(log, i, j - i);
      i = j;
    } else {
      out += log[i++];
    }
  }
  return out;
}

}  // namespace Platform::Fx
