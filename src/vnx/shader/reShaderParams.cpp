#include "vnx/shader/reShader.h"

namespace VNX {

// The render parameter block does not exist yet: nothing is uploaded.
void Shader::SetGlobalParams() {}
void Shader::CommitInstances() {}

}  // namespace VNX
