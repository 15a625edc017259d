// The effect object: values, states and passes on the recording back-end, and
// the example effect and the error shader drawn on Mesa llvmpipe (EGL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fx/FxEffect.h"

using namespace Platform::Fx;
using namespace Platform::Gfx;

namespace {

// Turns short effect sources into a description and then into an Effect on a device, and checks
// the outcome by reading device state, recorded calls or drawn pixels. A test makes its Dev before
// its effect, so scope exit destroys the effect first and releases the device after it. A pass
// runs in the order Begin, BeginPass, CommitChanges, draw, EndPass, End, and parameters set before
// Begin are sent by BeginPass. The GL drawing tests go through DrawQuad and get 64 pixels back. In
// the source below the position is a row vector on the left of the matrix, and uv picks a point
// between the two remap corners.
const char* kExample = R"(float4x4 WorldViewProjection;  texture DiffuseMap;  float4 DiffuseRemap;
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; };
vertex VS { in vec4 pos : POSITION; in vec2 uv0 : TEXCOORD0; out vec2 uv;
  void main() { gl_Position = pos * WorldViewProjection; uv = mix(DiffuseRemap.xy, DiffuseRemap.zw, uv0); } }
pixel PS { in vec2 uv; out vec4 color : COLOR0; void main() { color = texture(Diffuse, uv); } }
technique Main { pass P0 { VertexShader = VS; PixelShader = PS; ZEnable = true; CullMode = CCW; } }
)";

struct Dev {
  // Failures are reported with EXPECT because gtest's ASSERT macros return from the function,
  // which a constructor does not allow. The GL tests therefore check dev.device themselves before
  // they use it.
  explicit Dev(bool gl) {
    if (gl) {
      // The final 0 keeps a value that is already in the environment. The call comes before the GL
      // system is created so that the driver can see the variable when it starts.
      setenv("LP_NUM_THREADS", "2", 0);
      std::string error;
      EXPECT_EQ(CreateGLSystem(nullptr, &system, &error), kOk) << error;
    } else {
      EXPECT_EQ(CreateRecordingSystem(Profile{}, &system), kOk);
    }
    PresentParameters pp;
    // With 8 by 8 pixels read back row by row, indexes 0, 7, 56 and 63 are the four corners.
    pp.backBufferWidth = 8;
    pp.backBufferHeight = 8;
    pp.backBufferFormat = kFmtA8R8G8B8;
    pp.windowed = true;
    // Gives the device a depth buffer, which DrawQuad clears and which the example effect tests
    // against through ZEnable.
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = kFmtD24S8;
    // Without a system there is nothing to call, so device stays null and the test's own check
    // ends it.
    if (system) {
      EXPECT_EQ(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &pp, &device), kOk);
    }
  }
  // The device goes before the system that created it. Either may be null after a failed creation.
  ~Dev() {
    if (device) device->Release();
    if (system) system->Release();
  }
  System* system = nullptr;
  Device* device = nullptr;
};

// Runs both stages, compiling and then creating on the device, and gives null when either fails,
// with the reason in errors. The description is moved into Create, so nothing may read it
// afterwards.
std::unique_ptr<Effect> Make(Device* device, const std::string& src, std::string& errors,
                             const std::vector<Macro>& macros = {}, IncludeHandler* inc = nullptr) {
  EffectDesc d;
  if (!CompileEffect("t.fx", src, macros, inc, d, errors)) return nullptr;
  return Effect::Create(device, std::move(d), errors);
}

// Tests put their parameters before these units and a technique after them; the technique's passes
// refer to the units by the names VS and PS.
const char* kUnits =
    "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos; } }\n"
    "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n";

// The call's result is ignored and v starts at 0, so a read that writes nothing would compare as
// 0.
uint32_t Rs(Device* d, uint32_t state) {
  uint32_t v = 0;
  d->GetRenderState(state, &v);
  return v;
}

}  // namespace

// Nothing is drawn, so the recording back-end is enough. Technique A has one pass and B has two,
// which lets the pass counts show which technique is current.
TEST(FxEffect, LookupsAndConvertingSetters) {
  Dev dev(false);
  std::string errors;
  auto fx = Make(dev.device,
                 std::string("int N = 3; float F; bool B; float4 Arr[3]; texture2D DiffuseMap; texture Tex;\n"
                             "string ShadowmapShader = \"Static.fx\"; float4x4 M;\n") +
                     kUnits + "technique A <int Order = 1;> { pass P0 <string Name = \"first\";> { VertexShader = VS; PixelShader = PS; } }\n"
                              "technique B { pass Q0 { VertexShader = VS; PixelShader = PS; } pass Q1 { VertexShader = VS; PixelShader = PS; } }",
                 errors);
  ASSERT_TRUE(fx) << errors;
  // Handles are integers in which 0 means not found, as the lookup of Missing shows.
  const Handle n = fx->GetParameterByName(0, "N"), f = fx->GetParameterByName(0, "F"), b = fx->GetParameterByName(0, "B");
  ASSERT_NE(n, 0u);
  EXPECT_EQ(fx->GetParameterByName(0, "Missing"), 0u);
  // Numeric setters and getters convert between bool, int and float.
  int32_t i = 0;
  float x = 0;
  bool on = false;
  EXPECT_TRUE(fx->GetFloat(n, &x));
  EXPECT_EQ(x, 3.0f);
  // Storing a float in an int parameter drops the fraction: 7.9 is read back as 7, not 8.
  EXPECT_TRUE(fx->SetFloat(n, 7.9f));
  EXPECT_TRUE(fx->GetInt(n, &i));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(fx->SetInt(f, 2));
  EXPECT_TRUE(fx->GetFloat(f, &x));
  EXPECT_EQ(x, 2.0f);
  // A nonzero float must become true. Converting through int first would turn 0.5 into 0 and so
  // into false.
  EXPECT_TRUE(fx->SetFloat(b, 0.5f));
  EXPECT_TRUE(fx->GetBool(b, &on));
  EXPECT_TRUE(on);
  // A single set of an array sets its first element.
  const Handle arr = fx->GetParameterByName(0, "Arr");
  const float v4[4] = {1, 2, 3, 4};
  EXPECT_TRUE(fx->SetVector(arr, v4));
  // Three float4 elements make 12 floats, and element k starts at float 4 * k. So all[3] is the
  // last component of element 0, and all[4], the first of element 1, must still be 0.
  float all[12] = {};
  EXPECT_TRUE(fx->GetFloatArray(arr, all, 12));
  EXPECT_EQ(all[3], 4.0f);
  EXPECT_EQ(all[4], 0.0f);
  const float three[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  // The count here is in vectors, while GetFloatArray counts floats: 3 vectors fill floats 0 to
  // 11.
  EXPECT_TRUE(fx->SetVectorArray(arr, three, 3));
  EXPECT_TRUE(fx->GetFloatArray(arr, all, 12));
  EXPECT_EQ(all[11], 3.0f);
  // Descriptions: a texture2D is an object of type texture2D.
  ParameterDesc desc;
  ASSERT_TRUE(fx->GetParameterDesc(fx->GetParameterByName(0, "DiffuseMap"), desc));
  EXPECT_EQ(desc.paramClass, uint32_t(kClassObject));
  EXPECT_EQ(desc.type, uint32_t(kTypeTexture2D));
  ASSERT_TRUE(fx->GetParameterDesc(fx->GetParameterByName(0, "M"), desc));
  // A matrix declared without row_major or column_major is classed by rows.
  EXPECT_EQ(desc.paramClass, uint32_t(kClassMatrixRows));
  // N is an int, so the type alone makes this fail, even though the texture is null.
  EXPECT_FALSE(fx->SetTexture(n, nullptr));
  const char* s = nullptr;
  EXPECT_TRUE(fx->GetString(fx->GetParameterByName(0, "ShadowmapShader"), &s));
  EXPECT_STREQ(s, "Static.fx");
  // Techniques, passes and annotations.
  EXPECT_EQ(fx->GetCurrentTechnique(), fx->GetTechnique(0));
  uint32_t passes = 0;
  // Null is accepted for outputs the caller does not want.
  ASSERT_TRUE(fx->GetTechniqueDesc(fx->GetTechniqueByName("B"), nullptr, &passes, nullptr));
  EXPECT_EQ(passes, 2u);
  const Handle order = fx->GetAnnotationByName(fx->GetTechnique(0), "Order");
  EXPECT_TRUE(fx->GetInt(order, &i));
  EXPECT_EQ(i, 1);
  // Annotation handles work with the getters, but a setter refuses them, so annotations are
  // read-only.
  EXPECT_FALSE(fx->SetInt(order, 5));
  EXPECT_TRUE(fx->GetString(fx->GetAnnotationByName(fx->GetPass(fx->GetTechnique(0), 0), "Name"), &s));
  EXPECT_STREQ(s, "first");
  // A pass has one handle whichever way it is looked up, so handles can be compared directly.
  EXPECT_EQ(fx->GetPassByName(fx->GetTechniqueByName("B"), "Q1"), fx->GetPass(fx->GetTechniqueByName("B"), 1));
  // Begin counts the passes of the current technique: 2 after this call, where technique A would
  // give 1.
  EXPECT_TRUE(fx->SetTechnique(fx->GetTechniqueByName("B")));
  ASSERT_EQ(fx->Begin(&passes, 0), kOk);
  EXPECT_EQ(passes, 2u);
  EXPECT_EQ(fx->End(), kOk);
}

// ZFunc and AlphaRef take their values from parameters, while CullMode is a constant, so both
// kinds of pass state are applied and restored here.
TEST(FxEffect, ParameterStatesApplyAtBeginPassAndEveryCommit) {
  Dev dev(false);
  std::string errors;
  auto fx = Make(dev.device,
                 std::string("int DepthFunc = 4; float Ref = 128; texture T; sampler2D S = sampler_state { Texture = <T>; MinFilter = Point; MaxAnisotropy = 8; };\n") +
                     kUnits + "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; ZFunc = <DepthFunc>; AlphaRef = <Ref>; CullMode = None; } }",
                 errors);
  ASSERT_TRUE(fx) << errors;
  // These differ from what the pass sets, so a state that is not written, or not put back by End,
  // shows up as a wrong value.
  dev.device->SetRenderState(kRsZFunc, kCmpGreater);
  dev.device->SetRenderState(kRsCullMode, kCullCW);
  // The effect's sampler names MinFilter but not MagFilter. The first must change from 2 to 1 and
  // the second must keep its 3.
  dev.device->SetSamplerState(0, kSampMinFilter, 2);
  dev.device->SetSamplerState(0, kSampMagFilter, 3);
  uint32_t passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), kOk);
  ASSERT_EQ(fx->BeginPass(0), kOk);
  EXPECT_EQ(Rs(dev.device, kRsZFunc), 4u);
  // Ref is a float, but the state takes an integer, so the value must be converted. Passing the
  // bits of 128.0 through would give 0x43000000.
  EXPECT_EQ(Rs(dev.device, kRsAlphaRef), 128u);
  EXPECT_EQ(Rs(dev.device, kRsCullMode), uint32_t(kCullNone));
  uint32_t ss = 0;
  dev.device->GetSamplerState(0, kSampMinFilter, &ss);
  EXPECT_EQ(ss, 1u);
  dev.device->GetSamplerState(0, kSampMagFilter, &ss);
  EXPECT_EQ(ss, 3u);  // left out: the device's value stays
  const Handle z = fx->GetParameterByName(0, "DepthFunc");
  fx->SetInt(z, 8);
  ASSERT_EQ(fx->CommitChanges(), kOk);
  EXPECT_EQ(Rs(dev.device, kRsZFunc), 8u);
  // Going back to the starting value must be written too. A commit that compared only with what
  // BeginPass applied would skip it and leave 8 on the device.
  fx->SetInt(z, 4);
  ASSERT_EQ(fx->CommitChanges(), kOk);
  EXPECT_EQ(Rs(dev.device, kRsZFunc), 4u);
  EXPECT_EQ(fx->EndPass(), kOk);
  // End with flags 0 restores what the passes changed.
  EXPECT_EQ(fx->End(), kOk);
  EXPECT_EQ(Rs(dev.device, kRsZFunc), uint32_t(kCmpGreater));
  EXPECT_EQ(Rs(dev.device, kRsCullMode), uint32_t(kCullCW));
  dev.device->GetSamplerState(0, kSampMinFilter, &ss);
  EXPECT_EQ(ss, 2u);
  // Flags 7 save nothing.
  ASSERT_EQ(fx->Begin(&passes, 7), kOk);
  ASSERT_EQ(fx->BeginPass(0), kOk);
  fx->EndPass();
  fx->End();
  // DepthFunc is 4 again by now, so that is what this pass wrote. It outlives End because nothing
  // was saved; kCmpGreater here would mean a restore took place.
  EXPECT_EQ(Rs(dev.device, kRsZFunc), 4u);
  EXPECT_EQ(Rs(dev.device, kRsCullMode), uint32_t(kCullNone));
}

// CountCalls gives a running total, so an expectation is the previous total plus what the last
// step sent: 3 for A, B and C at BeginPass, 4 after B changes, and still 4 after a commit with no
// change.
TEST(FxEffect, CommitUploadsOnlyChangedParameters) {
  Dev dev(false);
  std::string errors;
  // The vertex unit reads A, B and C, so none of them can be dropped as unused when the program is
  // linked.
  auto fx = Make(dev.device, std::string("float4 A; float4 B; float4 C;\n") +
                                 "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos + A + B + C; } }\n"
                                 "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
                                 "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }",
                 errors);
  ASSERT_TRUE(fx) << errors;
  Recorder* rec = dev.device->GetRecorder();
  uint32_t passes;
  fx->Begin(&passes, 7);
  fx->BeginPass(0);
  EXPECT_EQ(rec->CountCalls("SetUniform"), 3u);
  const float v[4] = {1, 2, 3, 4};
  fx->SetVector(fx->GetParameterByName(0, "B"), v);
  fx->CommitChanges();
  EXPECT_EQ(rec->CountCalls("SetUniform"), 4u);
  fx->CommitChanges();
  EXPECT_EQ(rec->CountCalls("SetUniform"), 4u);
  fx->EndPass();
  fx->End();
}

namespace {

// Paths start at the source tree given at build time, not at the working directory. Binary mode
// keeps line ends as stored, and a file that cannot be opened gives an empty string, not an error.
std::string ReadData(const std::string& path) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataIncludes : public IncludeHandler {
 public:
  bool Open(const std::string& name, std::string& text) override {
    text = ReadData("shaders/" + name);
    // ReadData returns the same for a missing and an empty file, so an empty include also counts
    // as one that cannot be opened.
    return !text.empty();
  }
  void Close() override {}
};

// Six floats, 24 bytes in all: position at byte 0 and texture coordinates at byte 16. kElements
// repeats these offsets, so a change to the fields must be made in both places.
struct Vertex {
  float x, y, z, w, u, v;
};
// No length is passed when the declaration is created, so kDeclEnd has to close the list.
const VertexElement kElements[] = {
    {0, 0, kDeclFloat4, 0, kUsagePosition, 0},
    {0, 16, kDeclFloat2, 0, kUsageTexCoord, 0},
    kDeclEnd,
};

// Draws one quad over the whole target with each pass of the current technique and returns the
// back buffer, top row first. The caller sets the effect's other parameters beforehand.
std::vector<uint32_t> DrawQuad(Device* device, Effect& fx) {
  VertexDeclaration* decl = nullptr;
  EXPECT_EQ(device->CreateVertexDeclaration(kElements, &decl), kOk);
  device->SetVertexDeclaration(decl);
  // Black makes an uncovered pixel visible, and depth 1.0 lies behind the quad's 0.5, so the quad
  // passes when an effect turns on ZEnable.
  device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  // The corners are already in clip space, so the default Matrix has to leave them unchanged.
  fx.SetMatrix(fx.GetParameterByName(0, "WorldViewProjection"), Matrix());
  // Clockwise on screen, so that CullMode CCW keeps it.
  const Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
  uint32_t passes = 0;
  EXPECT_EQ(fx.Begin(&passes, 0), kOk);
  for (uint32_t p = 0; p < passes; ++p) {
    fx.BeginPass(p);
    // BeginPass has already sent the values, so this commit finds nothing new. It would be needed
    // before the draw if a parameter changed inside the pass.
    fx.CommitChanges();
    EXPECT_EQ(device->DrawPrimitiveUP(kTriangleStrip, 2, v, sizeof(Vertex)), kOk);
    fx.EndPass();
  }
  fx.End();
  decl->Release();
  // GetBackBuffer hands out a reference, which is given back once the pixels are copied.
  Surface* back = nullptr;
  device->GetBackBuffer(0, 0, 0, &back);
  std::vector<uint32_t> pixels;
  EXPECT_EQ(device->ReadPixels(back, pixels), kOk);
  back->Release();
  return pixels;
}

}  // namespace

TEST(FxEffectGL, ExampleDrawsItsTextureThroughTheRemap) {
  Dev dev(true);
  ASSERT_TRUE(dev.device);
  std::string errors;
  auto fx = Make(dev.device, kExample, errors);
  ASSERT_TRUE(fx) << errors;
  Texture* texture = nullptr;
  // Four solid quadrants, so that linear filtering keeps the corners' colours.
  ASSERT_EQ(dev.device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
  // In order: top-left red, top-right green, bottom-left blue, bottom-right white, with alpha in
  // the highest byte.
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Rows lie pitch bytes apart, which may be more than 8 * 4, so the row start is found in bytes
  // before the cast. For x = 5, y = 2 the index is (2 / 4) * 2 + 5 / 4 = 1, green.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = texels[(y / 4) * 2 + x / 4];
  texture->UnlockRect(0);
  ASSERT_TRUE(fx->SetTexture(fx->GetParameterByName(0, "DiffuseMap"), texture));
  // The whole texture, then its top-right texel alone through the remap corners.
  const float whole[4] = {0, 0, 1, 1};
  fx->SetVector(fx->GetParameterByName(0, "DiffuseRemap"), whole);
  auto px = DrawQuad(dev.device, *fx);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[7], 0xFF00FF00u);
  EXPECT_EQ(px[56], 0xFF0000FFu);
  EXPECT_EQ(px[63], 0xFFFFFFFFu);
  // Both remap corners are the same point, so mix gives (0.75, 0.25) for any uv. That is 6 texels
  // across and 2 down, where linear filtering blends columns 5 and 6 of rows 1 and 2, all of them
  // green.
  const float corner[4] = {0.75f, 0.25f, 0.75f, 0.25f};
  fx->SetVector(fx->GetParameterByName(0, "DiffuseRemap"), corner);
  px = DrawQuad(dev.device, *fx);
  for (uint32_t p : px) ASSERT_EQ(p, 0xFF00FF00u);
  texture->Release();
}

TEST(FxEffectGL, ErrorShaderIsMagentaAndGlslErrorsNameTheFile) {
  Dev dev(true);
  ASSERT_TRUE(dev.device);
  std::string errors;
  auto fx = Make(dev.device, ReadData("shaders/VNX/ErrorShader.fx"), errors);
  ASSERT_TRUE(fx) << errors;
  for (uint32_t p : DrawQuad(dev.device, *fx)) ASSERT_EQ(p, 0xFFFF00FFu);
  // A GLSL error inside an include comes back with the include's name and line.
  class One : public IncludeHandler {
   public:
    bool Open(const std::string&, std::string& text) override {
      text = "glsl {\nfloat helper() { return undefinedThing; }\n}\n";
      return true;
    }
    void Close() override {}
  } inc;
  auto bad = Make(dev.device, std::string("#include \"lib.fh\"\n") + kUnits +
                                  "technique T { pass P { VertexShader = VS; PixelShader = PS; } }",
                  errors, {}, &inc);
  EXPECT_FALSE(bad);
  EXPECT_NE(errors.find("lib.fh(2)"), std::string::npos) << errors;
}

// A compile error ends the test at once through ASSERT, while a failure in Create is only
// recorded, so one run can list several effects that do not link.
TEST(FxEffectGL, EngineEffectsCompileAndLink) {
  Dev dev(true);
  ASSERT_TRUE(dev.device);
  DataIncludes inc;
  // Each inner list is one build of Static.fx. Values matter as well as names: POINTLIGHTS is 0 in
  // one set and 3 in another.
  const std::vector<std::vector<Macro>> defineSets = {
      {{"GPU_DX9", "1"}},
      {{"DIFFUSEMAP", "1"}, {"MAO", "2"}, {"TREEWIND", "1"}, {"BADD", "1"}, {"RED", "1"}, {"POINTLIGHTS", "0"}, {"GPU_DX9", "1"}},
      {{"DIFFUSEMAP", "1"}, {"NORMALMAP", "1"}, {"GLOSSMAP", "1"}, {"SIMAP", "1"}, {"COLORIZATION", "1"}, {"ENVMAP", "1"},
       {"HFOG", "1"}, {"INSHADOWRANGE", "1"}, {"SHADOW", "1"}, {"POINTLIGHTS", "3"}, {"STIPPLE", "1"}, {"GPU_DX81", "1"}},
      {{"DIFFUSEMAP", "1"}, {"SHADOW", "1"}, {"RT_SHADOWMAP", "1"}, {"GPU_DX9", "1"}},
      {{"DIFFUSEMAP", "1"}, {"RT_ZBUFFER", "1"}, {"BPREMUL", "1"}, {"GPU_DX9", "1"}},
  };
  for (const auto& defines : defineSets) {
    std::string errors;
    EffectDesc d;
    ASSERT_TRUE(CompileEffect("shaders/Static.fx", ReadData("shaders/Static.fx"), defines, &inc, d, errors)) << errors;
    EXPECT_TRUE(Effect::Create(dev.device, std::move(d), errors)) << errors;
  }
  // Every key of section Shaders of the precache list, for both shader classes.
  std::istringstream ini(ReadData("Data/precache.ini"));
  std::string line;
  bool inShaders = false;
  int keys = 0;
  while (std::getline(ini, line)) {
    // The file is read in binary and getline splits at the line feed, so a carriage return may
    // remain. It would keep the section header from matching and end up in the key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // A header for another section turns the flag off again, so keys after it are skipped.
    if (line[0] == '[') {
      inShaders = line == "[Shaders]";
      continue;
    }
    if (!inShaders) continue;
    ++keys;
    // The path ends at the first '|'. When there is none, find returns npos and substr takes the
    // whole line.
    const std::string path = "shaders/" + line.substr(0, line.find('|'));
    for (const char* gpu : {"GPU_DX9", "GPU_DX81"}) {
      std::vector<Macro> macros = MacrosFromKey(line);
      macros.emplace_back(gpu, "1");
      DataIncludes keyIncludes;
      std::string errors;
      EffectDesc d;
      ASSERT_TRUE(CompileEffect(path, ReadData(path), macros, &keyIncludes, d, errors)) << line << ": " << errors;
      EXPECT_TRUE(Effect::Create(dev.device, std::move(d), errors)) << line << " " << gpu << ": " << errors;
    }
  }
  // Without this, a missing list or a renamed section would leave the loop with nothing to compile
  // and the test would still pass.
  EXPECT_GE(keys, 5);
}
