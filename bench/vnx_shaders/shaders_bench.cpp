// Shaders on the GL back-end (EGL surfaceless, llvmpipe):
//  - the demo effects of the precache list made from their source (preprocess,
//    parse, compile and link) against from their compiled effects (read, link);
//  - CommitChanges after setting 1, 10 and 50 of 50 vector parameters against
//    the same number of plain glUniform4fv calls on the same context.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxRawPeer.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "vnx/shader/reShader.h"

namespace Gfx = Platform::Gfx;
namespace Fx = Platform::Fx;

namespace {

// Four of the five keys name the same Static.fx and differ only in the part after the first '|',
// so one pass over the list handles that source four times.
const char* const kKeys[] = {"shaders/VNX/ErrorShader.fx", "shaders/Static.fx", "shaders/Static.fx|DIFFUSEMAP",
                             "shaders/Static.fx|DIFFUSEMAP|RT_SHADOWMAP", "shaders/Static.fx|DIFFUSEMAP|RT_ZBUFFER"};

// A null device is the sign of failed set-up: the constructor returns early when no GL system can
// be made, and the benchmarks test the pointer before using it.
struct Gl {
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
  Gl() {
    // The last argument 0 keeps a value already set in the environment. It has to come before the
    // GL system, because llvmpipe reads the variable when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    std::string error;
    if (Gfx::Failed(Gfx::CreateGLSystem(nullptr, &system, &error))) return;
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    pp.backBufferFormat = Gfx::kFmtA8R8G8B8;
    system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, Gfx::kCreateHardwareVertexProcessing, &pp, &device);
    // The keys are relative paths, so the working directory moves to the data folder, and stays
    // there for the rest of the process.
    if (chdir(VOSTREL_SOURCE_DIR "/data") == 0) QTK::FS::Init(QTK::CreateOSFileSystem());
    VNX::Shader::InitStateCache(device);
  }
  ~Gl() {
    VNX::Shader::InitStateCache(nullptr);
    QTK::FS::Done();
    // The device goes before the system that made it; the null tests cover a constructor that
    // returned early.
    if (device) device->Release();
    if (system) system->Release();
  }
};

// Built on the first call and shared by the benchmarks that call it, which do so before their
// timed loops, so set-up is not measured.
Gl& Context() {
  static Gl gl;
  return gl;
}

void BM_DemoEffectsFromSource(benchmark::State& state) {
  if (!Context().device) return state.SkipWithError("no GL device");
  std::string fallback;
  for (auto _ : state) {
    for (const char* key : kKeys) {
      VNX::Shader shader;
      shader.AddRef();
      if (!shader.CreateFromSource(key, fallback, 0)) return state.SkipWithError(key);
    }
  }
}
BENCHMARK(BM_DemoEffectsFromSource)->Unit(benchmark::kMillisecond);

void BM_DemoEffectsFromCompiled(benchmark::State& state) {
  if (!Context().device) return state.SkipWithError("no GL device");
  std::vector<std::vector<QTK::u8>> compiled;
  for (const char* key : kKeys) {
    VNX::Shader shader;
    shader.AddRef();
    // The buffer is added before compiling because compiled.back() is the output; entry i
    // therefore belongs to kKeys[i], which the timed loop relies on.
    compiled.emplace_back();
    std::string fallback;
    if (!shader.CompileToCache(key, nullptr, compiled.back(), fallback, 0)) return state.SkipWithError(key);
  }
  std::string fallback;
  for (auto _ : state) {
    for (size_t i = 0; i < compiled.size(); ++i) {
      VNX::Shader shader;
      shader.AddRef();
      if (!shader.CreateFromCompiled(kKeys[i], compiled[i].data(), QTK::u32(compiled[i].size()), fallback, 0))
        return state.SkipWithError(kKeys[i]);
    }
  }
}
BENCHMARK(BM_DemoEffectsFromCompiled)->Unit(benchmark::kMillisecond);

// Also the upper limit for the Arg values below, since the loops index handles and raw uniforms up
// to that count.
constexpr int kParameters = 50;

void BM_CommitChanges(benchmark::State& state) {
  Gl& gl = Context();
  if (!gl.device) return state.SkipWithError("no GL device");
  std::string src, sum = "pos";
  // For two parameters this would give the declarations P0 and P1 and the sum "pos + P0 + P1".
  // Each one feeds gl_Position, so the GLSL linker cannot drop it as unused.
  for (int i = 0; i < kParameters; ++i) {
    src += "float4 P" + std::to_string(i) + ";\n";
    sum += " + P" + std::to_string(i);
  }
  src += "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = " + sum + "; } }\n"
         "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
         "technique T { pass P { VertexShader = VS; PixelShader = PS; } }\n";
  Fx::EffectDesc desc;
  std::string errors;
  if (!Fx::CompileEffect("bench.fx", src, {}, nullptr, desc, errors)) return state.SkipWithError(errors.c_str());
  auto fx = Fx::Effect::Create(gl.device, std::move(desc), errors);
  if (!fx) return state.SkipWithError(errors.c_str());
  std::vector<Fx::Handle> handles;
  // Looking the handles up here keeps the search by name out of the timing.
  for (int i = 0; i < kParameters; ++i) handles.push_back(fx->GetParameterByName(0, ("P" + std::to_string(i)).c_str()));
  const int changed = static_cast<int>(state.range(0));
  float v[4] = {0, 0, 0, 0};
  uint32_t passes = 0;
  // The pass stays open across the loop, so an iteration pays only for the sets and one commit.
  fx->Begin(&passes, 7);
  fx->BeginPass(0);
  for (auto _ : state) {
    v[0] += 1.0f;
    for (int i = 0; i < changed; ++i) fx->SetVector(handles[static_cast<size_t>(i)], v);
    fx->CommitChanges();
  }
  fx->EndPass();
  fx->End();
  // An item is one parameter set: 1,000 iterations with Arg(10) count as 10,000 items, which makes
  // the rate comparable with the raw calls.
  state.SetItemsProcessed(state.iterations() * changed);
}
BENCHMARK(BM_CommitChanges)->Arg(1)->Arg(10)->Arg(50);

void BM_RawGlUniforms(benchmark::State& state) {
  Gl& gl = Context();
  if (!gl.device) return state.SkipWithError("no GL device");
  // Takes the same parameter count as the effect above, so both sides set uniforms in programs of
  // equal size.
  Gfx::RawGLUniforms raw(*gl.device, kParameters);
  if (!raw.Ok()) return state.SkipWithError("raw program does not link");
  const int changed = static_cast<int>(state.range(0));
  float v[4] = {0, 0, 0, 0};
  raw.Use();
  for (auto _ : state) {
    v[0] += 1.0f;
    for (int i = 0; i < changed; ++i) raw.Set(static_cast<uint32_t>(i), v);
  }
  state.SetItemsProcessed(state.iterations() * changed);
}
BENCHMARK(BM_RawGlUniforms)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
