// Shaders and the shader cache on the recording back-end, over the disk file
// system in a temporary working folder: keys and defines, variants, the error
// shader, the pack of compiled effects and its digest, and bad packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/log/crDebug.h"
#include "support/TempFolder.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/crLog.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/shader/reShaderInclude.h"

namespace Gfx = Platform::Gfx;
using QTK::RCPtr;
using VNX::Shader;
using VNX::ShaderCache;

namespace {

// Leaves s null if no system gets stored, which the ASSERT_TRUE on m_system in SetUp then catches.
Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// The value is stored first and the change handler run on it second, so the handler already sees
// the new path when it reads the variable.
void SetRenderPath(const char* path) {
  VNX::Var::RenderPath.Set(path);
  VNX::OnRenderPathChanged(VNX::Var::RenderPath);
}

// The echo hooks are plain function pointers with no context argument, so the captured lines have
// to live outside the fixture.
std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

// Searches every line since the last clear for a substring, so a test that wants a line from one
// particular step has to empty g_lines just before that step.
bool Logged(const std::string& text) {
  for (const std::string& l : g_lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A complete effect with a single parameter. Tests put their own declarations in front of it, and
// look for WorldViewProjection to tell that this source was really built.
const char* kUnits =
    "float4x4 WorldViewProjection;\n"
    "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos * WorldViewProjection; } }\n"
    "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
    "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }\n";

// Fixture that gives each test its own working folder with shader sources, a recording device and
// captured log lines. The process-wide settings it changes are put back in TearDown.
class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved because the tests use relative paths such as shaders/UP.FX, which makes the working
    // folder part of the set-up.
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    for (const char* f : {"shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh", "shaders/Static.fx"})
      Write(f, ReadWhole(std::string(VOSTREL_SOURCE_DIR) + "/data/" + f));
    // Exactly one of Dx81 and Dx9 exists in the built effect, depending on the GPU class macro, so
    // a test can read the class off the parameters.
    Write("shaders/Class.fx", std::string("#ifdef GPU_DX81\nfloat Dx81;\n#endif\n#ifdef GPU_DX9\nfloat Dx9;\n#endif\n") + kUnits);
    Write("shaders/UP.FX", kUnits);
    Write("shaders/x.fxo", kUnits);
    Write("shaders/noext", kUnits);
    Write("shaders/broken.fx", "float4 ;");
    QTK::FS::Init(QTK::CreateOSFileSystem());
    // The factory has to be in place before CreateSystem on the next line, which builds the system
    // through it.
    Gfx::SetSystemFactory(&RecordingFactory);
    m_system = Gfx::CreateSystem(nullptr);
    ASSERT_TRUE(m_system);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    ASSERT_EQ(m_system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &m_device), Gfx::kOk);
    Shader::InitStateCache(m_device);
    SetRenderPath("");
    VNX::Var::UseShaderCache.Set(1);
    g_lines.clear();
    for (QTK::DebugCategory* c : {&QTK::g_dcDebug, &VNX::g_dcVNX, &VNX::g_dcVNXShader}) {
      // The whole flag word is saved before bit 0 is switched on, so TearDown can restore it
      // exactly.
      m_flags.push_back(c->flags);
      c->flags |= 1;
    }
    QTK::Debug::SetConsoleEchoError(&Collect);
    QTK::Debug::SetConsoleEchoLog(&Collect);
  }
  void TearDown() override {
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
    size_t i = 0;
    // The saved flags are matched by position, so this list must keep the order of the one in
    // SetUp.
    for (QTK::DebugCategory* c : {&QTK::g_dcDebug, &VNX::g_dcVNX, &VNX::g_dcVNXShader}) c->flags = m_flags[i++];
    Shader::InitStateCache(nullptr);
    if (m_device) m_device->Release();
    if (m_system) m_system->Release();
    SetRenderPath("");
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
    std::filesystem::current_path(m_cwd);
  }
  // Binary mode keeps the bytes as given, which the exact-size checks need. The stream is a
  // temporary, so the file is closed before the function returns and can be read at once.
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Returned by unique_ptr so that a test decides when the cache ends. The pack tests close its
  // scope before they look at the pack file or start the next run.
  static std::unique_ptr<ShaderCache> MakeCache() {
    auto cache = std::make_unique<ShaderCache>();
    cache->SetFolder("shaders/");
    return cache;
  }
  // False for a null shader and for a shader without an effect as well as for a missing name, so a
  // negative check only means something once the shader is known to be there.
  static bool HasParam(const RCPtr<Shader>& s, const char* name) {
    return s && s->GetEffect() && s->GetEffect()->GetParameterByName(0, name) != 0;
  }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  Gfx::System* m_system = nullptr;
  Gfx::Device* m_device = nullptr;
  std::vector<QTK::u32> m_flags;
};

}  // namespace

TEST_F(ShaderTest, KeysGiveTheirDefinesThenTheEnvironment) {
  using M = std::vector<Platform::Fx::Macro>;
  // The recording adapter has pixel shader 3.0: the best class and SM3.
  EXPECT_EQ(Shader::KeyMacros("a.fx"), (M{{"GPU_DX9", "1"}, {"SM3", "1"}}));
  // Empty parts between bars are dropped, a part with a space splits into name and value, and a
  // bare name gets the value 1: "||B 2|C|" gives B=2 and C=1, in key order, ahead of the GPU
  // macros.
  EXPECT_EQ(Shader::KeyMacros("a.fx||B 2|C|"), (M{{"B", "2"}, {"C", "1"}, {"GPU_DX9", "1"}, {"SM3", "1"}}));
  // With technique 2 the key "a.fx|A" gains SHADOWFP between its own define and the GPU macros,
  // while the bare "a.fx" does not.
  VNX::g_ShadowTechnique = 2;
  EXPECT_EQ(Shader::KeyMacros("a.fx|A"), (M{{"A", "1"}, {"SHADOWFP", "1"}, {"GPU_DX9", "1"}, {"SM3", "1"}}));
  EXPECT_EQ(Shader::KeyMacros("a.fx"), (M{{"GPU_DX9", "1"}, {"SM3", "1"}}));
  // The fixture does not reset this global, so the test does it itself.
  VNX::g_ShadowTechnique = -1;
  // The render path replaces the class macro only; SM3 stays.
  SetRenderPath("GPU_DX81");
  EXPECT_EQ(Shader::KeyMacros("a.fx"), (M{{"GPU_DX81", "1"}, {"SM3", "1"}}));
}

TEST_F(ShaderTest, RequestsShareObjectsAndTheErrorShaderStandsIn) {
  auto cache = MakeCache();
  RCPtr<Shader> a, b;
  cache->GetShader(a, "UP.FX");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetName(), "shaders/UP.FX");
  EXPECT_EQ(a->GetFallbackName(), "VNX/ErrorShader.fx");
  // Counted after the first request, so the check below shows that the second one compiled
  // nothing.
  const QTK::u32 compiled = cache->GetCompileCount();
  cache->GetShader(b, "UP.FX");
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(cache->GetCompileCount(), compiled);
  struct Row {
    const char* key;
    const char* line;
  } rows[] = {{"noext", "Missing shader extension (.fx)"},
              {"x.fxo", "Unknown shader extension '.fxo'"},
              {"missing.fx", "ShaderCache::LoadObject: file not found 'shaders/missing.fx'!"},
              {"broken.fx", "Cannot compile effect"}};
  for (const Row& r : rows) {
    g_lines.clear();
    RCPtr<Shader> s;
    cache->GetShader(s, r.key);
    ASSERT_TRUE(s) << r.key;
    EXPECT_EQ(s->GetName(), std::string("shaders/") + r.key);
    EXPECT_FALSE(HasParam(s, "WorldViewProjection") && HasParam(s, "Dx9")) << r.key;
    EXPECT_TRUE(Logged(r.line)) << r.key;
  }
  // Without an error shader a key that cannot be built gives nothing, and is tried again.
  ShaderCache::SetErrorShaderName("VNX/None.fx");
  RCPtr<Shader> none;
  cache->GetShader(none, "missing2.fx");
  EXPECT_FALSE(none);
  // Taken after the first failure, so the repeated request must leave the number of entries
  // unchanged.
  const size_t entries = cache->GetEntryCount();
  cache->GetShader(none, "missing2.fx");
  EXPECT_EQ(cache->GetEntryCount(), entries);
  // This setting is static and outlives the cache. The checks since it was changed are all
  // EXPECTs, which do not leave the test early, so this line is reached.
  ShaderCache::SetErrorShaderName("VNX/ErrorShader.fx");
}

TEST_F(ShaderTest, LegacyNamesAndVariants) {
  auto cache = MakeCache();
  RCPtr<Shader> legacy;
  cache->GetShader(legacy, "STATICDIFFUSE.FX");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->GetName(), "shaders/STATICDIFFUSE.FX");
  EXPECT_TRUE(legacy->m_textureFlags & VNX::kFlagDiffuseMap);
  // The base key names itself as its shadow-map and z-pass effects.
  RCPtr<Shader> s;
  cache->GetShader(s, "Static.fx|DIFFUSEMAP");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetShadowmapKey(), "Static.fx|DIFFUSEMAP|RT_SHADOWMAP");
  EXPECT_EQ(s->GetZPassKey(), "Static.fx|DIFFUSEMAP|RT_ZBUFFER");
  ASSERT_TRUE(s->GetShadowmapShader());
  EXPECT_TRUE(s->GetShadowmapShader()->IsShadowmapVariant());
  EXPECT_EQ(s->GetShadowmapShader()->GetName(), "shaders/Static.fx|DIFFUSEMAP|RT_SHADOWMAP");
  ASSERT_TRUE(s->GetZPassShader());
  EXPECT_FALSE(s->GetZPassShader()->IsShadowmapVariant());
  // The shadow-map build names no further shadow map; one that does is told off.
  EXPECT_TRUE(s->GetShadowmapShader()->GetShadowmapKey().empty());
  // This source names itself in every build. The key "self.fx|A" leads to
  // "self.fx|A|RT_SHADOWMAP", whose build carries the same string again; that second reference
  // must be dropped and logged, or the chain would not end.
  Write("shaders/self.fx", std::string("string ShadowmapShader = \"self.fx\";\n") + kUnits);
  RCPtr<Shader> self;
  cache->GetShader(self, "self.fx|A");
  ASSERT_TRUE(self && self->GetShadowmapShader());
  EXPECT_TRUE(self->GetShadowmapShader()->GetShadowmapKey().empty());
  EXPECT_TRUE(Logged("Shadowmap shader 'shaders/self.fx|A|RT_SHADOWMAP' referenced another shadowmap shader 'self.fx'!"));
  // The standard handles: matrices, vectors, the remap and the texture.
  EXPECT_TRUE(s->m_matrixMask & (1u << 7));
  EXPECT_TRUE(s->m_vectorMask & 1u);
  EXPECT_NE(s->m_textures[VNX::kTexDiffuseRemap], 0u);
  // The static-mesh effect instances its packed-normal vertices (16 copies a
  // call); its tangent-frame form draws one placement at a time.
  EXPECT_EQ(s->GetInstancesSupported(), 16);
  RCPtr<Shader> mapped;
  cache->GetShader(mapped, "Static.fx|DIFFUSEMAP|NORMALMAP");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->GetInstancesSupported(), 1);
  EXPECT_EQ(s->GetPassCount(), 1u);
}

TEST_F(ShaderTest, StandardParameterRules) {
  Write("shaders/inst.fx", std::string("int InstancesSupported = 20; texture2D DiffuseMap; column_major float4x4 World;\n") + kUnits);
  Write("shaders/neg.fx", std::string("int InstancesSupported = -3; texture DiffuseMap;\n") + kUnits);
  auto cache = MakeCache();
  RCPtr<Shader> a, b;
  cache->GetShader(a, "inst.fx");
  cache->GetShader(b, "neg.fx");
  ASSERT_TRUE(a && b);
  // The declared counts are clamped at both ends: 20 comes back as 16 and -3 as 0.
  EXPECT_EQ(a->GetInstancesSupported(), 16);
  EXPECT_EQ(b->GetInstancesSupported(), 0);
  // The two sources differ in the declared type: DiffuseMap counts when declared as texture, but
  // not as texture2D.
  EXPECT_FALSE(a->m_textureFlags & VNX::kFlagDiffuseMap);
  EXPECT_TRUE(b->m_textureFlags & VNX::kFlagDiffuseMap);
  // World is declared column_major and leaves bit 0 clear, while the plain WorldViewProjection
  // from kUnits sets bit 7.
  EXPECT_FALSE(a->m_matrixMask & 1u);
  EXPECT_TRUE(a->m_matrixMask & (1u << 7));
  // A source of 65,536 bytes compiles; one byte more is fatal.
  std::string big = std::string(kUnits) + "//";
  // The padding continues the trailing "//" comment, so the size grows to exactly 65,536 bytes
  // without changing the effect.
  big.resize(65536, 'x');
  Write("shaders/big.fx", big);
  Write("shaders/bigger.fx", big + "x");
  RCPtr<Shader> ok;
  cache->GetShader(ok, "big.fx");
  EXPECT_TRUE(HasParam(ok, "WorldViewProjection"));
  std::string fallback;
  Shader s;
  // The object lives on the stack, so the test holds a reference of its own to keep the count from
  // falling to zero during the call.
  s.AddRef();
  EXPECT_THROW(s.CreateFromSource("shaders/bigger.fx", fallback, 0), QTK::ExCritical);
  // Handles are looked up afresh after a reload; stale until a good BeginShader.
  const QTK::StringId name("WorldViewProjection");
  const VNX::FxHandle h = a->FindParameter(name, 2);
  EXPECT_NE(h, 0u);
  RCPtr<Shader> same = a;
  // Passing an existing object reloads it in place: a and same are one shader, which now holds the
  // effect from neg.fx.
  ASSERT_TRUE(cache->LoadObject("shaders/neg.fx", same));
  EXPECT_TRUE(a->HasStaleHandles());
  EXPECT_EQ(a->FindParameter(name, 2), a->GetEffect()->GetParameterByName(0, "WorldViewProjection"));
  a->BeginShader();
  EXPECT_FALSE(a->HasStaleHandles());
  a->EndShader();
}

TEST_F(ShaderTest, PackKeepsCompiledEffectsBetweenRuns) {
  std::string packName;
  {
    auto cache = MakeCache();
    RCPtr<Shader> s;
    cache->GetShader(s, "Static.fx|DIFFUSEMAP");
    EXPECT_GT(cache->GetCompileCount(), 0u);
    EXPECT_EQ(cache->GetPackLoadCount(), 0u);
    // Copied while the cache is alive, because the file is checked after the cache has ended.
    packName = cache->GetPackFileName();
  }
  EXPECT_TRUE(std::filesystem::exists(packName));
  {
    auto cache = MakeCache();
    RCPtr<Shader> s;
    cache->GetShader(s, "Static.fx|DIFFUSEMAP");
    ASSERT_TRUE(s);
    EXPECT_EQ(cache->GetCompileCount(), 0u);
    EXPECT_EQ(cache->GetPackLoadCount(), 5u);  // the key, its two variants and theirs
    EXPECT_TRUE(s->GetShadowmapShader());
  }
  // One byte of an include changes the pack's name: the next run starts empty.
  std::string common = ReadWhole("shaders/VNX/common.fh");
  // Swaps one letter, so the file keeps its length and only its content differs. The include must
  // contain the word "Shared", as the result of find is used unchecked as an index.
  common[common.find("Shared")] = 's';
  Write("shaders/VNX/common.fh", common);
  auto cache = MakeCache();
  EXPECT_NE(cache->GetPackFileName(), packName);
  RCPtr<Shader> s;
  cache->GetShader(s, "Static.fx|DIFFUSEMAP");
  EXPECT_GT(cache->GetCompileCount(), 0u);
}

TEST_F(ShaderTest, UnusedCacheAndEmptyOrDamagedEntries) {
  {
    // With the variable at 0 the shader is still built, but the compile count stays 0 and no entry
    // appears in the pack.
    VNX::Var::UseShaderCache.Set(0);
    auto cache = MakeCache();
    RCPtr<Shader> s;
    cache->GetShader(s, "UP.FX");
    EXPECT_TRUE(HasParam(s, "WorldViewProjection"));
    EXPECT_EQ(cache->GetCompileCount(), 0u);
    EXPECT_FALSE(cache->GetPack()->Exists(cache->GetCompiledName("shaders/UP.FX").c_str()));
    VNX::Var::UseShaderCache.Set(1);
  }
  auto cache = MakeCache();
  EXPECT_TRUE(std::filesystem::exists(cache->GetPackFileName()));  // written back all the same
  const std::string name = cache->GetCompiledName("shaders/UP.FX");
  // The second content holds zero bytes, so its length of 15 is given outright; without it the
  // string would stop after five characters.
  for (const std::string& content : {std::string(), std::string("VNXF\x01\0\0\0garbage", 15)}) {
    RCPtr<QTK::IFileSystem> pack = cache->GetPack();
    pack->CreatePath(name.substr(0, name.find_last_of('/')).c_str());
    RCPtr<QTK::IBlock> file;
    pack->Open(file, name.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    file->SetSize(QTK::u32(content.size()));
    if (!content.empty()) file->Write(0, content.data(), QTK::u32(content.size()));
    // Lets go of the entry before LoadObject reads the same one.
    file.Release();
    const QTK::u32 before = cache->GetCompileCount();
    RCPtr<Shader> s;
    // LoadObject is used because GetShader would hand back an object it already has, and the
    // second content would not be read.
    ASSERT_TRUE(cache->LoadObject("shaders/UP.FX", s));
    EXPECT_EQ(cache->GetCompileCount(), before + 1) << content.size();
    EXPECT_TRUE(HasParam(s, "WorldViewProjection"));
  }
}

TEST_F(ShaderTest, TruncatedPackStartsEmptyWithALogLine) {
  std::string packName;
  {
    auto cache = MakeCache();
    RCPtr<Shader> s;
    cache->GetShader(s, "UP.FX");
    packName = cache->GetPackFileName();
  }
  const std::string bytes = ReadWhole(packName);
  // Makes sure that a third of the file is a real, non-empty cut: more than 100 bytes leave at
  // least 33.
  ASSERT_GT(bytes.size(), 100u);
  Write(packName, bytes.substr(0, bytes.size() / 3));
  g_lines.clear();
  auto cache = MakeCache();
  // Checked before any shader is requested, so the line must come from setting up the cache.
  EXPECT_TRUE(Logged("does not open")) << (g_lines.empty() ? "" : g_lines[0]);
  RCPtr<Shader> s;
  cache->GetShader(s, "UP.FX");
  EXPECT_TRUE(HasParam(s, "WorldViewProjection"));
  EXPECT_EQ(cache->GetCompileCount(), 1u);
}

TEST_F(ShaderTest, GpuClassChangeReachesCachedKeysOnReload) {
  auto cache = MakeCache();
  RCPtr<Shader> s;
  cache->GetShader(s, "Class.fx");
  ASSERT_TRUE(HasParam(s, "Dx9"));
  const std::string dx9Name = cache->GetCompiledName("shaders/Class.fx");
  SetRenderPath("GPU_DX81");
  EXPECT_NE(cache->GetCompiledName("shaders/Class.fx"), dx9Name);
  RCPtr<Shader> same = s;
  // The same object is rebuilt for the new class, so pointers held elsewhere see the change
  // without asking again.
  ASSERT_TRUE(cache->Load("shaders/Class.fx", same, 0));
  EXPECT_EQ(same.Get(), s.Get());
  EXPECT_TRUE(HasParam(s, "Dx81"));
  EXPECT_FALSE(HasParam(s, "Dx9"));
  // And back: the entry compiled for the first class is still in the pack.
  SetRenderPath("GPU_DX9");
  // Taken after the switch back, so an unchanged count shows that the Dx9 build was not compiled a
  // second time.
  const QTK::u32 compiled = cache->GetCompileCount();
  ASSERT_TRUE(cache->Load("shaders/Class.fx", same, 0));
  EXPECT_TRUE(HasParam(s, "Dx9"));
  EXPECT_EQ(cache->GetCompileCount(), compiled);
}

TEST_F(ShaderTest, IncludesResolveAgainstTheIncludingFile) {
  Write("shaders/VNX/gr.fx", std::string("#include \"common.fh\"\n#include \"../lib/a.fh\"\n") +
                                 "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos * WorldViewProjection; } }\n"
                                 "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
                                 "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }\n");
  // b.fh is named without a folder and lies beside a.fh, so it is found only if the search starts
  // from a.fh's folder and not from that of gr.fx.
  Write("shaders/lib/a.fh", "#include \"b.fh\"\nfloat FromA;\n");
  Write("shaders/lib/b.fh", "float FromB;\n");
  auto cache = MakeCache();
  RCPtr<Shader> s;
  cache->GetShader(s, "VNX/gr.fx");
  EXPECT_TRUE(HasParam(s, "FromA"));
  EXPECT_TRUE(HasParam(s, "FromB"));
  EXPECT_TRUE(HasParam(s, "SunDirWorld"));  // from VNX/common.fh
  // Open and Close work as a stack of folders: a successful Open makes the opened file's folder
  // current, and Close returns to the one before.
  VNX::ShaderInclude inc("shaders/VNX/gr.fx");
  std::string text;
  EXPECT_TRUE(inc.Open("common.fh", text));
  inc.Close();
  // After the Close the current folder is that of gr.fx again. Join adds a slash to a folder that
  // already ends in one, hence the double slash.
  EXPECT_EQ(inc.Join("../lib/a.fh"), "shaders/VNX//../lib/a.fh");
  EXPECT_TRUE(inc.Open("../lib/a.fh", text));
  // The doubled slash of the earlier join is gone from the stored folder; the one seen here comes
  // from this join.
  EXPECT_EQ(inc.Join("b.fh"), "shaders/VNX/../lib//b.fh");
  EXPECT_TRUE(inc.Open("b.fh", text));
  EXPECT_EQ(text, "float FromB;\n");
  // Two calls, one for b.fh and one for a.fh, both still open.
  inc.Close();
  inc.Close();
  EXPECT_FALSE(inc.Open(std::string(500, 'a'), text));
}
