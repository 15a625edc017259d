// Trail ribbons. Each vertex is a sampled spot of the trail's parent in world
// space (renderer units) with its ring position u and its place across the
// ribbon v (both x 2048). "Phase" is the ring position of the newest sample
// (0 to 1) and "LengthScale" (L - 1) / (live samples - 1): together they give
// each vertex its age along the ribbon, 0 at the newest sample and 1 at the
// oldest. The diffuse texture runs along the ribbon by age; the ribbon fades
// out towards its tail.
#include "common.fh"

float Phase = 0;
float LengthScale = 1;
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                    AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  out vec2 uv;
  out float age;
  void main() {
    gl_Position = vec4(pos.xyz, 1.0) * WorldViewProjection;
    // Samples behind the newest one in the ring; a wrapped ring adds a turn.
    float behind = Phase - tex.x / 2048.0;
    if (behind < -0.0001) behind += 1.0 + 1.0 / max(LengthScale, 1.0);
    age = clamp(behind * LengthScale, 0.0, 1.0);
    uv = vec2(age, tex.y / 2048.0);
  }
}

pixel PS {
  in vec2 uv;
  in float age;
  out vec4 color : COLOR0;
  void main() {
    vec4 c = texture(Diffuse, vnxRemap(DiffuseRemap, uv));
    color = vec4(c.rgb, c.a * (1.0 - age));
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
}
