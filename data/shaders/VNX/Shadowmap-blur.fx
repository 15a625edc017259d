// The shadow map's blur in the plain mode: pass 0 averages the map ("Map")
// along x into the blurred target, pass 1 averages that along y back into the
// map. "HalfTexel" is half a texel of the target (0.5 / width, 0.5 / height).
// Both passes sample between texels with a linear filter, so each tap already
// averages two texels: four taps cover a box of five texels.
float4 HalfTexel;
texture Map;

sampler2D Source = sampler_state { Texture = <Map>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec3 pos : POSITION;
  out vec2 uv;
  void main() {
    gl_Position = vec4(pos.xy, 0.0, 1.0);
    uv = vec2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5);
  }
}

pixel PSX {
  in vec2 uv;
  out vec4 color : COLOR0;
  void main() {
    vec2 d = vec2(HalfTexel.x * 2.0, 0.0);
    color = (texture(Source, uv - d * 1.5) + texture(Source, uv - d * 0.5) + texture(Source, uv + d * 0.5) +
             texture(Source, uv + d * 1.5)) * 0.25;
  }
}

pixel PSY {
  in vec2 uv;
  out vec4 color : COLOR0;
  void main() {
    vec2 d = vec2(0.0, HalfTexel.y * 2.0);
    color = (texture(Source, uv - d * 1.5) + texture(Source, uv - d * 0.5) + texture(Source, uv + d * 0.5) +
             texture(Source, uv + d * 1.5)) * 0.25;
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PSX;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
  pass P1 {
    VertexShader = VS; PixelShader = PSY;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
}
