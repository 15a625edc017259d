// Arbitrary bytes as an effect source (preprocessor and parser, with two
// include files of their own) and as a compiled effect. Whatever compiles must
// save and load back to the same bytes; the reader must refuse what it cannot
// read without touching memory it does not own.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fx/FxEffect.h"

using namespace Platform::Fx;

namespace {

// "a.fh" is the first half of the input, "b.fh" the second.
class Halves : public IncludeHandler {
 public:
  Halves(const std::string& a, const std::string& b) : m_a(a), m_b(b) {}
  bool Open(const std::string& name, std::string& text) override {
    if (name != "a.fh" && name != "b.fh") return false;
    text = name == "a.fh" ? m_a : m_b;
    ++depth;
    return true;
  }
  void Close() override { --depth; }
  int depth = 0;

 private:
  std::string m_a, m_b;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Halves inc(text.substr(0, size / 2), text.substr(size / 2));
  EffectDesc desc;
  std::string errors;
  if (CompileEffect("f.fx", text, {{"GPU_DX9", "1"}}, &inc, desc, errors)) {
    const std::vector<uint8_t> bytes = SaveEffect(desc);
    EffectDesc back;
    if (!LoadEffect(bytes.data(), bytes.size(), back, errors) || SaveEffect(back) != bytes) abort();
  } else if (errors.empty()) {
    abort();
  }
  if (inc.depth != 0) abort();
  EffectDesc loaded;
  if (LoadEffect(data, size, loaded, errors)) {
    if (SaveEffect(loaded) != std::vector<uint8_t>(data, data + size)) abort();
  }
  return 0;
}
