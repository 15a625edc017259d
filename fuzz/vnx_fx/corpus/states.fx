#include "a.fh"
#if defined(GPU_DX9) && 2 * 3 == 6
int Z = 4; float4 V <string N = "n";> = {1, 2, 3, 4}; texture T;
sampler2D S = sampler_state { Texture = <T>; MinFilter = Linear; };
#endif
vertex VS { in vec4 p : POSITION; void main() { gl_Position = p; } }
pixel PS { out vec4 c : COLOR0; void main() { c = vec4(1.0); } }
technique T { pass P { VertexShader = VS; PixelShader = PS; ZFunc = <Z>; CullMode = CCW; } }
