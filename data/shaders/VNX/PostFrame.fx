// The demo's post-processing: pass 0 copies the scene ("tex0") into a smaller
// image; pass 1 draws that image ("tex0") back over the screen under a frame
// ("tex1", opaque along its border, clear inside). "data" holds the output's
// width, height and the time; "params" the realm's four post-processing values.
float4 params;
float4 data;
float4x4 Projection;
texture tex0;
texture tex1;

sampler2D Source = sampler_state { Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };
sampler2D Frame = sampler_state { Texture = <tex1>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec3 pos : POSITION;
  in vec2 texcoord : TEXCOORD0;
  out vec2 uv;
  void main() {
    gl_Position = vec4(pos.xy, 0.0, 1.0);
    uv = texcoord;
  }
}

pixel PSCopy {
  in vec2 uv;
  out vec4 color : COLOR0;
  void main() { color = texture(Source, uv); }
}

pixel PSFrame {
  in vec2 uv;
  out vec4 color : COLOR0;
  void main() {
    vec4 frame = texture(Frame, uv);
    vec4 scene = texture(Source, uv);
    color = vec4(mix(scene.rgb, frame.rgb, frame.a), 1.0);
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PSCopy;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
  pass P1 {
    VertexShader = VS; PixelShader = PSFrame;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
}
