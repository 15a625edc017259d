/*
 * Looks up Direct3D 9 render and sampler states for effects in constant tables: one for each kind
 * of state and one for the value names they accept. A caller turns a state name into a StateInfo,
 * then hands that to FindStateValue, whose choice of value names depends on the set stored in it.
 * Two further lookups go the other way, from a render state code to its name or its float flag.
 * Names match without regard to case, and each lookup is a linear scan that stops at the first
 * match.
 */
#include "platform/fx/FxStates.h"

#include <strings.h>

namespace Platform::Fx {

namespace {

using V = ValueSet;

// The codes are Direct3D 9's own render state numbers; CullMode, for example, is 22 and takes its
// names from the Cull set. Codes must stay unique in this table, because RenderStateName and
// IsFloatState stop at the first match. The last field is true where the 32-bit value holds a
// float's bits, as for FogStart and DepthBias.
const StateInfo kRenderStates[] = {
    {"ZEnable", 7, V::ZBuffer, false},          {"FillMode", 8, V::Fill, false},
    {"ShadeMode", 9, V::Shade, false},          {"ZWriteEnable", 14, V::Bool, false},
    {"AlphaTestEnable", 15, V::Bool, false},    {"LastPixel", 16, V::Bool, false},
    {"SrcBlend", 19, V::Blend, false},          {"DestBlend", 20, V::Blend, false},
    {"CullMode", 22, V::Cull, false},           {"ZFunc", 23, V::Cmp, false},
    {"AlphaRef", 24, V::None, false},           {"AlphaFunc", 25, V::Cmp, false},
    {"DitherEnable", 26, V::Bool, false},       {"AlphaBlendEnable", 27, V::Bool, false},
    {"FogEnable", 28, V::Bool, false},          {"SpecularEnable", 29, V::Bool, false},
    {"FogColor", 34, V::None, false},           {"FogTableMode", 35, V::FogMode, false},
    {"FogStart", 36, V::None, true},            {"FogEnd", 37, V::None, true},
    {"FogDensity", 38, V::None, true},          {"RangeFogEnable", 48, V::Bool, false},
    {"StencilEnable", 52, V::Bool, false},      {"StencilFail", 53, V::Stencil, false},
    {"StencilZFail", 54, V::Stencil, false},    {"StencilPass", 55, V::Stencil, false},
    {"StencilFunc", 56, V::Cmp, false},         {"StencilRef", 57, V::None, false},
    {"StencilMask", 58, V::None, false},        {"StencilWriteMask", 59, V::None, false},
    {"TextureFactor", 60, V::None, false},      {"Clipping", 136, V::Bool, false},
    {"Lighting", 137, V::Bool, false},          {"Ambient", 139, V::None, false},
    {"FogVertexMode", 140, V::FogMode, false},  {"ColorVertex", 141, V::Bool, false},
    {"NormalizeNormals", 143, V::Bool, false},  {"ClipPlaneEnable", 152, V::None, false},
    {"PointSize", 154, V::None, true},          {"MultiSampleAntialias", 161, V::Bool, false},
    {"MultiSampleMask", 162, V::None, false},   {"ColorWriteEnable", 168, V::None, false},
    {"BlendOp", 171, V::BlendOp, false},        {"ScissorTestEnable", 174, V::Bool, false},
    {"SlopeScaleDepthBias", 175, V::None, true}, {"AntialiasedLineEnable", 176, V::Bool, false},
    {"TwoSidedStencilMode", 185, V::Bool, false}, {"CCW_StencilFail", 186, V::Stencil, false},
    {"CCW_StencilZFail", 187, V::Stencil, false}, {"CCW_StencilPass", 188, V::Stencil, false},
    {"CCW_StencilFunc", 189, V::Cmp, false},    {"ColorWriteEnable1", 190, V::None, false},
    {"ColorWriteEnable2", 191, V::None, false}, {"ColorWriteEnable3", 192, V::None, false},
    {"BlendFactor", 193, V::None, false},       {"SRGBWriteEnable", 194, V::Bool, false},
    {"DepthBias", 195, V::None, true},          {"SeparateAlphaBlendEnable", 206, V::Bool, false},
    {"SrcBlendAlpha", 207, V::Blend, false},    {"DestBlendAlpha", 208, V::Blend, false},
    {"BlendOpAlpha", 209, V::BlendOp, false},
};

// Sampler codes are a separate numbering that overlaps the render state codes: 8 is MipMapLodBias
// here but FillMode above. A code therefore has a meaning only together with the table it came
// from.
const StateInfo kSamplerStates[] = {
    {"AddressU", 1, V::Address, false},     {"AddressV", 2, V::Address, false},
    {"AddressW", 3, V::Address, false},     {"BorderColor", 4, V::None, false},
    {"MagFilter", 5, V::Filter, false},     {"MinFilter", 6, V::Filter, false},
    {"MipFilter", 7, V::Filter, false},     {"MipMapLodBias", 8, V::None, true},
    {"MaxMipLevel", 9, V::None, false},     {"MaxAnisotropy", 10, V::None, false},
    {"SRGBTexture", 11, V::Bool, false},
};

// One name within one set. The set is part of the key because names repeat with other codes:
// "None" is 1 for Cull but 0 for Filter, and "Zero" is 1 for Blend but 2 for Stencil.
struct Value {
  ValueSet set;
  const char* name;
  uint32_t code;
};

// The None and Bool sets have no rows, so FindStateValue returns false for states that use them.
const Value kValues[] = {
    {V::Cmp, "Never", 1}, {V::Cmp, "Less", 2}, {V::Cmp, "Equal", 3}, {V::Cmp, "LessEqual", 4},
    {V::Cmp, "Greater", 5}, {V::Cmp, "NotEqual", 6}, {V::Cmp, "GreaterEqual", 7}, {V::Cmp, "Always", 8},
    {V::Blend, "Zero", 1}, {V::Blend, "One", 2}, {V::Blend, "SrcColor", 3}, {V::Blend, "InvSrcColor", 4},
    {V::Blend, "SrcAlpha", 5}, {V::Blend, "InvSrcAlpha", 6}, {V::Blend, "DestAlpha", 7}, {V::Blend, "InvDestAlpha", 8},
    {V::Blend, "DestColor", 9}, {V::Blend, "InvDestColor", 10}, {V::Blend, "SrcAlphaSat", 11},
    {V::Blend, "BothSrcAlpha", 12}, {V::Blend, "BothInvSrcAlpha", 13}, {V::Blend, "BlendFactor", 14},
    {V::Blend, "InvBlendFactor", 15},
    {V::BlendOp, "Add", 1}, {V::BlendOp, "Subtract", 2}, {V::BlendOp, "RevSubtract", 3}, {V::BlendOp, "Min", 4},
    {V::BlendOp, "Max", 5},
    {V::Cull, "None", 1}, {V::Cull, "CW", 2}, {V::Cull, "CCW", 3},
    {V::Fill, "Point", 1}, {V::Fill, "Wireframe", 2}, {V::Fill, "Solid", 3},
    {V::Shade, "Flat", 1}, {V::Shade, "Gouraud", 2}, {V::Shade, "Phong", 3},
    {V::Stencil, "Keep", 1}, {V::Stencil, "Zero", 2}, {V::Stencil, "Replace", 3}, {V::Stencil, "IncrSat", 4},
    {V::Stencil, "DecrSat", 5}, {V::Stencil, "Invert", 6}, {V::Stencil, "Incr", 7}, {V::Stencil, "Decr", 8},
    {V::ZBuffer, "UseW", 2},
    {V::Address, "Wrap", 1}, {V::Address, "Mirror", 2}, {V::Address, "Clamp", 3}, {V::Address, "Border", 4},
    {V::Address, "MirrorOnce", 5},
    {V::Filter, "None", 0}, {V::Filter, "Point", 1}, {V::Filter, "Linear", 2}, {V::Filter, "Anisotropic", 3},
    {V::Filter, "PyramidalQuad", 6}, {V::Filter, "GaussianQuad", 7},
    {V::FogMode, "None", 0}, {V::FogMode, "Exp", 1}, {V::FogMode, "Exp2", 2}, {V::FogMode, "Linear", 3},
};

// Taking the array by reference lets one body serve both tables, with the length deduced. The
// result points into a constant table, so it stays valid for the whole run and is not the caller's
// to free.
template <size_t N>
const StateInfo* Find(const StateInfo (&table)[N], const std::string& name) {
  for (const StateInfo& s : table)
    if (strcasecmp(s.name, name.c_str()) == 0) return &s;
  return nullptr;
}

}  // namespace

const StateInfo* FindRenderState(const std::string& name) { return Find(kRenderStates, name); }
const StateInfo* FindSamplerState(const std::string& name) { return Find(kSamplerStates, name); }

// Both the set and the name must match. For CullMode, "cw" gives 2; for SrcBlend the same name
// finds nothing. On false the caller's code is left as it was.
bool FindStateValue(const StateInfo& state, const std::string& name, uint32_t& code) {
  for (const Value& v : kValues)
    if (v.set == state.values && strcasecmp(v.name, name.c_str()) == 0) {
      code = v.code;
      return true;
    }
  return false;
}

const char* RenderStateName(uint32_t code) {
  for (const StateInfo& s : kRenderStates)
    if (s.code == code) return s.name;
  return nullptr;
}

// Answers for render states alone. The float sampler state MipMapLodBias has code 8, which is
// FillMode in this table, so asking here about it gives false. Unknown codes also give false.
bool IsFloatState(uint32_t code) {
  for (const StateInfo& s : kRenderStates)
    if (s.code == code) return s.isFloat;
  return false;
}

}  // namespace Platform::Fx
