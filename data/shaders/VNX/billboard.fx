// Screen-aligned quads at an anchor: "position" is the anchor in normalised
// device coordinates with its depth, each vertex's x and y an offset from it in
// the same units; the texel of "image" is tinted by "color". Drawn over the
// scene without depth.
float4 position = { 0, 0, 0, 1 };
float4 color = { 1, 1, 1, 1 };
texture image;

sampler2D Image = sampler_state { Texture = <image>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec2 uv0 : TEXCOORD0;
  out vec2 vUv;
  void main() {
    gl_Position = vec4(position.xy + pos.xy, position.z, 1.0);
    vUv = uv0;
  }
}

pixel PS {
  in vec2 vUv;
  out vec4 result : COLOR0;
  void main() { result = texture(Image, vUv) * color; }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
}
