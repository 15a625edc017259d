// fxc: compiles an effect of our format and prints each pass's final GLSL.
//
//   fxc [-D NAME[=VALUE]]... [--gpu CLASS] [--out DIR] FILE.fx
//   fxc --data DATA [--gpu CLASS] [--out DIR] KEY
//
// With --data the effect is named by a shader key relative to DATA/shaders
// ("Static.fx|DIFFUSEMAP|POINTLIGHTS 2"), its defines taken from the key.
// --gpu adds the GPU class define (default GPU_DX9). --out writes
// DIR/<technique>.<pass>.vert and .frag instead of printing. Exit code 0 when
// the effect compiles, 1 with its messages on stderr otherwise.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fx/FxEffect.h"

namespace fs = std::filesystem;
using namespace Platform::Fx;

namespace {

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

class DiskIncludes : public FolderIncludes {
 public:
  DiskIncludes(const std::string& root, const std::string& effectPath) : FolderIncludes(effectPath), m_root(root) {}

 protected:
  bool Read(const std::string& path, std::string& text) override {
    return ReadFile((fs::path(m_root) / fs::path(path).lexically_normal()).string(), text);
  }

 private:
  std::string m_root;
};

int Usage() {
  std::fprintf(stderr, "usage: fxc [-D NAME[=VALUE]]... [--gpu CLASS] [--out DIR] FILE.fx\n"
                       "       fxc --data DATA [--gpu CLASS] [--out DIR] KEY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Macro> macros;
  std::string data, gpu = "GPU_DX9", out, target;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-D" && i + 1 < argc) {
      const std::string d = argv[++i];
      const size_t eq = d.find('=');
      macros.emplace_back(d.substr(0, eq), eq == std::string::npos ? "1" : d.substr(eq + 1));
    } else if (a.rfind("-D", 0) == 0 && a.size() > 2) {
      const std::string d = a.substr(2);
      const size_t eq = d.find('=');
      macros.emplace_back(d.substr(0, eq), eq == std::string::npos ? "1" : d.substr(eq + 1));
    } else if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--gpu" && i + 1 < argc) {
      gpu = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (!a.empty() && a[0] != '-' && target.empty()) {
      target = a;
    } else {
      return Usage();
    }
  }
  if (target.empty()) return Usage();
  std::string root, effectPath;
  if (!data.empty()) {
    for (const Macro& m : MacrosFromKey(target)) macros.push_back(m);
    root = data;
    effectPath = "shaders/" + target.substr(0, target.find('|'));
  } else {
    root = ".";
    effectPath = target;
  }
  if (!gpu.empty()) macros.emplace_back(gpu, "1");
  std::string source;
  if (!ReadFile((fs::path(root) / effectPath).string(), source)) {
    std::fprintf(stderr, "fxc: cannot read '%s'\n", effectPath.c_str());
    return 1;
  }
  DiskIncludes includes(root, effectPath);
  EffectDesc desc;
  std::string errors;
  if (!CompileEffect(effectPath, source, macros, &includes, desc, errors)) {
    std::fprintf(stderr, "%s\n", errors.c_str());
    return 1;
  }
  for (const Technique& t : desc.techniques)
    for (const Pass& p : t.passes) {
      std::string vertex, pixel;
      Platform::Gfx::ProgramSources(p.vertexGlsl.c_str(), p.pixelGlsl.c_str(), true, vertex, pixel);
      if (out.empty()) {
        std::printf("// technique %s pass %s: vertex\n%s\n// technique %s pass %s: pixel\n%s\n", t.name.c_str(),
                    p.name.c_str(), vertex.c_str(), t.name.c_str(), p.name.c_str(), pixel.c_str());
        continue;
      }
      fs::create_directories(out);
      const std::string base = (fs::path(out) / (t.name + "." + p.name)).string();
      std::ofstream(base + ".vert", std::ios::binary) << vertex;
      std::ofstream(base + ".frag", std::ios::binary) << pixel;
    }
  return 0;
}
