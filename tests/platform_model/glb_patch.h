// Edits the JSON chunk of a binary glTF file and writes the file again with
// its lengths fixed, for tests and fuzz corpora that need a damaged model.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ModelTest {

inline uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The JSON text of the file.
inline std::string Json(const std::vector<uint8_t>& glb) {
  const uint32_t length = Word(glb, 12);
  std::string s(reinterpret_cast<const char*>(glb.data()) + 20, length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The file with its JSON chunk replaced by `json`.
inline std::vector<uint8_t> WithJson(const std::vector<uint8_t>& glb, std::string json) {
  while (json.size() % 4) json.push_back(' ');
  const uint32_t oldLength = Word(glb, 12);
  std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
  out.resize(20);
  PutWord(out, 12, uint32_t(json.size()));
  PutWord(out, 16, 0x4E4F534Au);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), glb.begin() + 20 + oldLength, glb.end());
  PutWord(out, 8, uint32_t(out.size()));
  return out;
}

// The file with the first `from` in its JSON replaced by `to` (unchanged when
// `from` is not there: the caller checks).
inline std::vector<uint8_t> Patch(const std::vector<uint8_t>& glb, const std::string& from, const std::string& to) {
  std::string json = Json(glb);
  const size_t at = json.find(from);
  if (at == std::string::npos) return {};
  json.replace(at, from.size(), to);
  return WithJson(glb, json);
}

}  // namespace ModelTest
