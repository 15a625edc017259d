// The effect format: preprocessor, parser and checks over small effects, and
// the compiled form.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/fx/FxEffect.h"

using namespace Platform::Fx;

namespace {

// Feeds short sources to CompileEffect, with no device involved, and inspects the EffectDesc it
// fills: parameters, annotations, pass states and generated GLSL. Passes and parameters refer to
// entries of shared lists by index, so the expected indexes follow the order of declaration in the
// source. The serial tests send a description through SaveEffect and LoadEffect and then damage
// the bytes. The two units below take up exactly two lines, and the line numbers expected by the
// error test count on that.
const char* kUnits =
    "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos; } }\n"
    "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n";
// Added after the units, this gives the smallest source that compiles, since an effect without a
// technique is refused.
const char* kTechnique = "technique T { pass P { VertexShader = VS; PixelShader = PS; } }\n";

// Includes from a map of names to texts.
class MapIncludes : public IncludeHandler {
 public:
  std::map<std::string, std::string> files;
  // Counts successful opens that are not closed yet. It must be 0 again after a compile, whether
  // that succeeded or failed.
  int open = 0;
  bool Open(const std::string& name, std::string& text) override {
    auto it = files.find(name);
    // A failed open is not counted, so a Close for it would take the count to -1.
    if (it == files.end()) return false;
    text = it->second;
    ++open;
    return true;
  }
  void Close() override { --open; }
};

// The fixed name t.fx is the one that error texts begin with when the fault is outside an include.
bool Compile(const std::string& src, EffectDesc& d, std::string& errors, IncludeHandler* inc = nullptr,
             std::vector<Macro> macros = {}) {
  return CompileEffect("t.fx", src, macros, inc, d, errors);
}

// Gives the first match or null. The pointer leads into d.parameters, so it lasts only while d
// lives and its list is not changed.
const Parameter* Find(const EffectDesc& d, const char* name) {
  for (const Parameter& p : d.parameters)
    if (p.desc.name == name) return &p;
  return nullptr;
}

// Parameter values are kept as raw 32-bit words. memcpy reads the same bits as a float without
// breaking aliasing rules: 0x40000000 gives 2.0.
float F(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

}  // namespace

TEST(FxParse, ParameterTypesAndClasses) {
  // One declaration and the description expected for it. A vector has 1 row, an object type has 0
  // rows and columns, and elements is 0 unless the parameter is an array, so float4 Arr[6] gives
  // 1, 4 and 6.
  struct Row {
    const char* decl;
    const char* name;
    uint32_t cls, type, rows, columns, elements;
    const char* semantic;
  };
  const Row rows[] = {
      {"bool B = true;", "B", kClassScalar, kTypeBool, 1, 1, 0, ""},
      {"int I = -3;", "I", kClassScalar, kTypeInt, 1, 1, 0, ""},
      {"float F : TIME = 0.5f;", "F", kClassScalar, kTypeFloat, 1, 1, 0, "TIME"},
      {"float3 V3;", "V3", kClassVector, kTypeFloat, 1, 3, 0, ""},
      {"float4 Arr[6];", "Arr", kClassVector, kTypeFloat, 1, 4, 6, ""},
      {"float4x4 M;", "M", kClassMatrixRows, kTypeFloat, 4, 4, 0, ""},
      {"row_major float3x4 R;", "R", kClassMatrixRows, kTypeFloat, 3, 4, 0, ""},
      {"column_major float4x4 C;", "C", kClassMatrixColumns, kTypeFloat, 4, 4, 0, ""},
      {"string S = \"x.fx\";", "S", kClassObject, kTypeString, 0, 0, 0, ""},
      {"texture DiffuseMap;", "DiffuseMap", kClassObject, kTypeTexture, 0, 0, 0, ""},
      {"texture2D DiffuseMap;", "DiffuseMap", kClassObject, kTypeTexture2D, 0, 0, 0, ""},
      {"textureCUBE Env;", "Env", kClassObject, kTypeTextureCube, 0, 0, 0, ""},
      {"texture T; sampler2D S = sampler_state { Texture = <T>; };", "S", kClassObject, kTypeSampler2D, 0, 0, 0, ""},
      {"texture T; samplerCUBE S = sampler_state { Texture = <T>; };", "S", kClassObject, kTypeSamplerCube, 0, 0, 0, ""},
  };
  for (const Row& r : rows) {
    EffectDesc d;
    std::string errors;
    ASSERT_TRUE(Compile(std::string(r.decl) + kUnits + kTechnique, d, errors)) << r.decl << ": " << errors;
    // The search goes by name because the sampler rows declare their texture first, which puts the
    // sampler second.
    const Parameter* p = Find(d, r.name);
    ASSERT_NE(p, nullptr) << r.decl;
    EXPECT_EQ(p->desc.paramClass, r.cls) << r.decl;
    EXPECT_EQ(p->desc.type, r.type) << r.decl;
    EXPECT_EQ(p->desc.rows, r.rows) << r.decl;
    EXPECT_EQ(p->desc.columns, r.columns) << r.decl;
    EXPECT_EQ(p->desc.elements, r.elements) << r.decl;
    EXPECT_EQ(p->desc.semantic, r.semantic) << r.decl;
  }
}

// The parameters are V, M, Z, On, Scalar, Fallback, DiffuseMap and D, with indexes 0 to 7. A new
// one placed between them shifts the indexes expected below.
TEST(FxParse, InitialisersAnnotationsAndStates) {
  const std::string src =
      "float4 V <string UIName = \"vec\"; int Order = 2;> = { 1, 2.5, -3, 4 };\n"
      "float2x2 M = { {1, 2}, {3, 4} };\n"
      "int Z = 8; bool On = false; float Scalar = 7;\n"
      "string Fallback = \"VNX/ErrorShader.fx\";\n"
      "texture DiffuseMap;\n"
      "sampler2D D = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; AddressU = Clamp; MaxAnisotropy = 4; };\n" +
      std::string(kUnits) +
      "technique Main <bool Hidden = true;> { pass P0 <float W = 1;> { VertexShader = VS; PixelShader = PS;\n"
      "  ZEnable = true; ZFunc = <Z>; CullMode = CCW; SrcBlend = SrcAlpha; AlphaRef = 0x80; AlphaBlendEnable = <On>; } }\n"
      "technique Second { pass A { VertexShader = VS; PixelShader = PS; } pass B { VertexShader = VS; PixelShader = PS; } }\n";
  EffectDesc d;
  std::string errors;
  ASSERT_TRUE(Compile(src, d, errors)) << errors;
  const Parameter* v = Find(d, "V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(F(v->words[1]), 2.5f);
  EXPECT_EQ(F(v->words[2]), -3.0f);
  ASSERT_EQ(v->annotations.size(), 2u);
  // The parameter holds indexes into the description's shared annotation list, not the annotations
  // themselves. Techniques and passes do the same.
  EXPECT_EQ(d.annotations[v->annotations[0]].text, "vec");
  // An int annotation is stored as an integer, so it is compared without F.
  EXPECT_EQ(d.annotations[v->annotations[1]].words[0], 2u);
  // Values stay in the order written: { {1, 2}, {3, 4} } fills words 0 to 3 with 1, 2, 3 and 4.
  EXPECT_EQ(F(Find(d, "M")->words[3]), 4.0f);
  EXPECT_EQ(Find(d, "Fallback")->text, "VNX/ErrorShader.fx");
  const Parameter* s = Find(d, "D");
  // The sampler block has four entries, but Texture goes to textureParam, which leaves three
  // numeric states as pairs of state and value.
  ASSERT_EQ(s->samplerStates.size(), 3u);
  EXPECT_EQ(s->samplerStates[0], std::make_pair(6u, 2u));   // MinFilter Linear
  EXPECT_EQ(s->samplerStates[1], std::make_pair(1u, 3u));   // AddressU Clamp
  EXPECT_EQ(s->textureParam, 6);  // DiffuseMap
  ASSERT_EQ(d.techniques.size(), 2u);
  EXPECT_EQ(d.techniques[1].passes.size(), 2u);
  const Pass& p = d.techniques[0].passes[0];
  // VertexShader and PixelShader are not kept as states, so the six from ZEnable to
  // AlphaBlendEnable remain, in source order.
  ASSERT_EQ(p.states.size(), 6u);
  EXPECT_EQ(p.states[0].state, 7u);
  EXPECT_EQ(p.states[0].value, 1u);
  EXPECT_EQ(p.states[1].state, 23u);
  // A value in angle brackets is kept as a parameter index instead of a number, so the state can
  // follow later changes of that parameter.
  EXPECT_EQ(p.states[1].param, 2);  // Z
  EXPECT_EQ(p.states[2].value, 3u);  // CCW
  EXPECT_EQ(p.states[3].value, 5u);  // SrcAlpha
  EXPECT_EQ(p.states[4].value, 0x80u);
  EXPECT_EQ(p.states[5].param, 3);  // On
  EXPECT_EQ(d.annotations[d.techniques[0].annotations[0]].desc.name, "Hidden");
  EXPECT_EQ(d.annotations[p.annotations[0]].desc.name, "W");
  // Stage code gets the uniforms, the locations and the colour output.
  EXPECT_NE(p.vertexGlsl.find("uniform vec4 V;"), std::string::npos);
  EXPECT_NE(p.vertexGlsl.find("uniform mat2 M;"), std::string::npos);
  EXPECT_NE(p.vertexGlsl.find("uniform sampler2D D;"), std::string::npos);
  // A texture parameter gets no uniform of its own; GLSL sees only the sampler that reads it.
  EXPECT_EQ(p.vertexGlsl.find("DiffuseMap;"), std::string::npos);
  // A semantic without a number counts as index 0, so POSITION becomes VNX_POSITION0.
  EXPECT_NE(p.vertexGlsl.find("layout(location = VNX_POSITION0) in vec4 pos"), std::string::npos);
  // The unit's own output name is mapped onto the layer's colour output, so its body can go on
  // writing to color.
  EXPECT_NE(p.pixelGlsl.find("#define color vnx_Color"), std::string::npos);
}

// The effect format names rows first and GLSL names columns first, so the numbers swap: float3x4
// becomes mat4x3 and float4x3 becomes mat3x4. Square matrices carry a single number.
TEST(FxParse, MatrixShapesInGlsl) {
  EffectDesc d;
  std::string errors;
  ASSERT_TRUE(Compile(std::string("float3x4 A; float4x3 B[2]; column_major float4x4 C;") + kUnits + kTechnique, d, errors)) << errors;
  const std::string& g = d.techniques[0].passes[0].vertexGlsl;
  EXPECT_NE(g.find("uniform mat4x3 A;"), std::string::npos);
  EXPECT_NE(g.find("uniform mat3x4 B[2];"), std::string::npos);
  EXPECT_NE(g.find("uniform mat4 C;"), std::string::npos);
}

TEST(FxParse, ConditionsMacrosAndIncludes) {
  MapIncludes inc;
  // LEVEL is defined in b.fh and used in a.fh, so the inner include must be handled in place and
  // its macros must outlast it. FromA then gets 2.
  inc.files["a.fh"] = "#include \"b.fh\"\nfloat FromA = LEVEL;\n";
  inc.files["b.fh"] = "#define LEVEL 2\nfloat FromB;\n";
  const std::string src =
      "#include \"a.fh\"\n"
      "#if defined(DIFFUSEMAP) && (POINTLIGHTS * 2 + 1 == 5)\n"
      "  #ifdef SHADOW\n float Both;\n  #else\n float NoShadow;\n  #endif\n"
      "#elif !defined(DIFFUSEMAP)\n float NoDiffuse;\n"
      "#else\n float Other;\n#endif\n"
      "/* block\n comment */ float After; // tail\n"
      "#undef LEVEL\n#ifndef LEVEL\nfloat Undefined;\n#endif\n" +
      std::string(kUnits) + kTechnique;
  struct Row {
    std::vector<Macro> macros;
    const char* present;
  };
  // With POINTLIGHTS 2 the test is 2 * 2 + 1 = 5 and holds, and SHADOW chooses between the inner
  // branches. With 0 it gives 1, and since DIFFUSEMAP is defined the #elif fails too, which leaves
  // #else. Without macros the #elif is taken.
  const Row rows[] = {
      {{{"DIFFUSEMAP", "1"}, {"POINTLIGHTS", "2"}, {"SHADOW", "1"}}, "Both"},
      {{{"DIFFUSEMAP", "1"}, {"POINTLIGHTS", "2"}}, "NoShadow"},
      {{}, "NoDiffuse"},
      {{{"DIFFUSEMAP", "1"}, {"POINTLIGHTS", "0"}}, "Other"},
  };
  for (const Row& r : rows) {
    EffectDesc d;
    std::string errors;
    ASSERT_TRUE(Compile(src, d, errors, &inc, r.macros)) << errors;
    EXPECT_NE(Find(d, r.present), nullptr) << r.present;
    // FromB, FromA, After and Undefined are declared in any case, plus one from the chosen branch.
    // A second active branch would make it 6.
    EXPECT_EQ(d.parameters.size(), 5u) << r.present;
    EXPECT_NE(Find(d, "FromB"), nullptr);
    EXPECT_EQ(F(Find(d, "FromA")->words[0]), 2.0f);
    EXPECT_NE(Find(d, "Undefined"), nullptr);
    EXPECT_EQ(inc.open, 0);
  }
}

TEST(FxParse, ErrorsNameFileAndLine) {
  MapIncludes inc;
  inc.files["inc.fh"] = "float A;\n#error stop here\n";
  struct Row {
    std::string src;
    std::string where;
    const char* text;
  };
  const std::string units = kUnits;
  const Row rows[] = {
      {units + "technique T { pass P { VertexShader = VS; PixelShader = PS;\n ZBogus = 1; } }", "t.fx(4)", "unknown state 'ZBogus'"},
      {units + "technique T { pass P { VertexShader = VS; PixelShader = PS; ZFunc = Sideways; } }", "t.fx(3)", "unknown value"},
      {units + "technique T { pass P { VertexShader = VS;\n PixelShader = Nope; } }", "t.fx(4)", "unknown stage unit"},
      {"float A;\nvertex VS { void main() { }\n", "t.fx(2)", "missing '}'"},
      {"#define F(x) x\n" + units, "t.fx(1)", "function-like macro"},
      {units + "technique T {\n pass P { VertexShader = VS; } }", "t.fx(4)", "names no pixel unit"},
      {"\n#include \"inc.fh\"\n", "inc.fh(2)", "#error stop here"},
      {"#if 1\nfloat A;\n", "t.fx(1)", "#if without #endif"},
      {"#include \"missing.fh\"\n", "t.fx(1)", "cannot open include"},
      {"float4 V = {1,2,3,4,5};\n", "t.fx(1)", "too many values"},
      {"#if 1 / 0\n#endif\n", "t.fx(1)", "division by zero"},
      {units, "t.fx(3)", "no technique"},
  };
  for (const Row& r : rows) {
    EffectDesc d;
    std::string errors;
    EXPECT_FALSE(Compile(r.src, d, errors, &inc)) << r.src;
    // With a start position of 0, rfind can match only at the very beginning, so the place must
    // come first in the text.
    EXPECT_EQ(errors.rfind(r.where + ": ", 0), 0u) << errors;
    EXPECT_NE(errors.find(r.text), std::string::npos) << errors;
    // This holds for the row that fails inside inc.fh as well, so an error must not leave an
    // include open.
    EXPECT_EQ(inc.open, 0);
  }
}

// The include has no end of its own, so only a depth limit can stop it. The levels already opened
// must be closed on the way out for the count to return to 0.
TEST(FxParse, IncludeRecursionStops) {
  MapIncludes inc;
  inc.files["self.fh"] = "#include \"self.fh\"\n";
  EffectDesc d;
  std::string errors;
  EXPECT_FALSE(Compile("#include \"self.fh\"\n", d, errors, &inc));
  EXPECT_NE(errors.find("nested too deeply"), std::string::npos);
  EXPECT_EQ(inc.open, 0);
}

// The source mixes the kinds of data the compiled form has to carry: an annotation, numbers, a
// string, a sampler tied to its texture, and pass states with a constant and with a parameter.
TEST(FxSerial, RoundTripAndDamage) {
  const std::string src = std::string("float4 V <int K = 3;> = {1,2,3,4}; int Z = 4; string S = \"s\"; texture T;\n") +
                          "sampler2D D = sampler_state { Texture = <T>; MinFilter = Point; };\n" + kUnits +
                          "technique T1 { pass P { VertexShader = VS; PixelShader = PS; ZFunc = <Z>; CullMode = None; } }";
  EffectDesc d;
  std::string errors;
  ASSERT_TRUE(Compile(src, d, errors)) << errors;
  const std::vector<uint8_t> bytes = SaveEffect(d);
  // The literal contains zero bytes, so the comparison is by length and not as a C string.
  ASSERT_EQ(std::memcmp(bytes.data(), "VNXF\x01\0\0\0", 8), 0);
  EffectDesc back;
  ASSERT_TRUE(LoadEffect(bytes.data(), bytes.size(), back, errors)) << errors;
  // Comparing the bytes of a second save checks the loaded description as a whole. A field that
  // SaveEffect does not write would go unnoticed.
  EXPECT_EQ(SaveEffect(back), bytes);
  // Every truncation fails cleanly; so does a count far beyond the size.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(LoadEffect(bytes.data(), n, back, errors)) << n;
  // Damage is done to a copy, so bytes stays good for the next case.
  std::vector<uint8_t> bad = bytes;
  bad[12] = 0xFF;
  bad[13] = 0xFF;
  EXPECT_FALSE(LoadEffect(bad.data(), bad.size(), back, errors));
  bad = bytes;
  // Byte 4 is the 1 compared at the start of the data; with a 2 there the load must be refused.
  bad[4] = 2;
  EXPECT_FALSE(LoadEffect(bad.data(), bad.size(), back, errors));
}

// The log names a source by its number, which picks the name from the list: 0 is a.fx and 1 is
// b.fh. The number after the colon is kept as the line, and the one in brackets is dropped, so
// 0:12(5) becomes a.fx(12).
TEST(FxSerial, GlslLogMapsToFiles) {
  EXPECT_EQ(MapGlslLog("0:12(5): error: x\n1:3(1): error: y", {"a.fx", "b.fh"}), "a.fx(12): error: x\nb.fh(3): error: y");
}
