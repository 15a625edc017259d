// The post-processing chain: full-screen shader stages over the drawn scene,
// described by the Lua table "pp_effect" of the file "vnx.Postprocess" names.
#pragma once
#include <string>

#include "platform/fx/FxEffect.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/shader/reShader.h"

namespace VNX {

// The effect parameter handles of a post-processing effect, found again
// whenever the shader makes its effect.
class PostShaderData : public IShaderData {
 public:
  void Bind(Shader* shader) override;
  bool OwnedByShader() override { return true; }

  Platform::Fx::Handle params = 0, projection = 0, data = 0;
  Platform::Fx::Handle tex[4] = {};
};

// "a4r4g4b4", "r5g6b5" and "a8r8g8b8" as device formats; anything else (null
// included) gives the default.
QTK::u32 ParseTargetFormat(const char* name, QTK::u32 def);

// The chain as the setup left it.
struct PostRegister {
  bool isTexture = false;
  QTK::i32 target = 0;   // render-target id (0: the back buffer)
  QTK::i32 texture = -1;  // texture id of a texture register
  std::string name;
};
struct PostStage {
  QTK::i32 inputs[4] = {-1, -1, -1, -1};
  QTK::i32 output = -1;
};
struct PostChain {
  static constexpr int kMaxRegisters = 10;  // "#screen", "#scene" and 8 from the file
  static constexpr int kMaxStages = 20;
  PostRegister registers[kMaxRegisters];
  int registerCount = 0;
  PostStage stages[kMaxStages];
  int stageCount = 0;
  QTK::RCPtr<Shader> shader;
  bool setUp = false;  // the first setup has run
};
PostChain& GetPostChain();

}  // namespace VNX
