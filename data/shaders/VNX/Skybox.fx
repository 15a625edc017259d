// The sky cylinder, its lids and the sky sprites. The view's translation is
// dropped, so the sky stays around the camera. Blending, depth writes and the
// blend factor are set by the sky drawing, not here.
// Pass 0: a late sky, drawn after the opaque scene at the far depth.
// Pass 1: an early sky, drawn before everything else.
// Pass 2: the sprites; "TexRemap" is the texture rectangle (u0, v0, u1, v1).
// In passes 0 and 1 "TexRemap" is (u offset, u scale): walls repeat the side
// texture around the cylinder. The texel is tinted by "diff_modulation".
float4x4 matView;
float4x4 matProj;
texture DiffuseMap;
float4 TexRemap = {0, 1, 0, 0};
float4 diff_modulation = {1, 1, 1, 1};

sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear;
                                    MipFilter = Linear; AddressU = Wrap; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec2 uv0 : TEXCOORD0;
  out vec2 vUv;
  void main() {
    vec3 eye = (vec4(pos.xyz, 0.0) * matView).xyz;
    gl_Position = vec4(eye, 1.0) * matProj;
    vUv = vec2(TexRemap.x + uv0.x * TexRemap.y, uv0.y);
  }
}

vertex VSSprite {
  in vec4 pos : POSITION;
  in vec2 uv0 : TEXCOORD0;
  out vec2 vUv;
  void main() {
    vec3 eye = (vec4(pos.xyz, 0.0) * matView).xyz;
    gl_Position = vec4(eye, 1.0) * matProj;
    vUv = mix(TexRemap.xy, TexRemap.zw, uv0);
  }
}

pixel PS {
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() { color = texture(Diffuse, vUv) * diff_modulation; }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZFunc = LessEqual; ZWriteEnable = false; CullMode = None;
  }
  pass P1 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
  }
  pass P2 {
    VertexShader = VSSprite; PixelShader = PS;
    ZEnable = true; ZFunc = LessEqual; ZWriteEnable = false; CullMode = None;
  }
}
