// The 2D interface. Vertices come mapped to [-1, 1] with y growing downward
// and carry their texture coordinates in the position's z and w.
// Pass 0: the texel of "tex" times the vertex colour.
// Pass 1: a video frame from its Y, Cr and Cb planes (BT.601, limited range).
texture tex;
texture tex_Y;
texture tex_Cr;
texture tex_Cb;

sampler2D Tex = sampler_state { Texture = <tex>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                AddressU = Clamp; AddressV = Clamp; };
sampler2D TexY = sampler_state { Texture = <tex_Y>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Clamp; AddressV = Clamp; };
sampler2D TexCr = sampler_state { Texture = <tex_Cr>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };
sampler2D TexCb = sampler_state { Texture = <tex_Cb>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec4 colour : COLOR0;
  out vec2 uv;
  out vec4 tint;
  void main() {
    gl_Position = vec4(pos.x, -pos.y, 0.0, 1.0);
    uv = pos.zw;
    tint = colour;
  }
}

pixel PS {
  in vec2 uv;
  in vec4 tint;
  out vec4 color : COLOR0;
  void main() { color = texture(Tex, uv) * tint; }
}

pixel PSVideo {
  in vec2 uv;
  in vec4 tint;
  out vec4 color : COLOR0;
  void main() {
    float y = 1.164 * (texture(TexY, uv).r - 16.0 / 255.0);
    float cr = texture(TexCr, uv).r - 0.5;
    float cb = texture(TexCb, uv).r - 0.5;
    vec3 rgb = vec3(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb);
    color = vec4(clamp(rgb, 0.0, 1.0), 1.0) * tint;
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
  pass P1 {
    VertexShader = VS; PixelShader = PSVideo;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
}
