// The render and sampler states an effect may set, by their names without
// prefix, with the value names each takes (meaning their numeric codes).
#pragma once
#include <cstdint>
#include <string>

namespace Platform::Fx {

enum class ValueSet { None, Bool, Cmp, Blend, BlendOp, Cull, Fill, Shade, Stencil, ZBuffer, Address, Filter, FogMode };

struct StateInfo {
  const char* name;
  uint32_t code;
  ValueSet values;
  bool isFloat;  // the value is a float's bits (AlphaRef and the like are not)
};

const StateInfo* FindRenderState(const std::string& name);
const StateInfo* FindSamplerState(const std::string& name);
// The code of a value name for the state (true, false, LessEqual, SrcAlpha...).
bool FindStateValue(const StateInfo& state, const std::string& name, uint32_t& code);
// The name of a render state code (messages, the tools), null when unknown.
const char* RenderStateName(uint32_t code);
bool IsFloatState(uint32_t code);

}  // namespace Platform::Fx
