// The minimap. Vertices come in the minimap viewport's clip space (x, y in
// [-1, 1], y up) with a colour and a texture coordinate, and are drawn as they
// come.
// Pass 0 (variant TEX2): the terrain image "Terrain" lit by the terrain's
//   normals "NormalMap" with the sky colour and the sun.
// Pass 1: the objects layer "Objects" alone (kept so that passes keep their
//   numbers).
// Pass 2: the objects layer "Objects" blended over what is drawn.
// Passes 3 and 4 (variant DIFFUSE): the view footprint from the vertex colour,
//   first blended, then a soft additive rim that fades with the texture
//   coordinate towards the outer ring.
float4 sky_col = { 0.4, 0.4, 0.4, 1 };
float4 sun_col = { 0.8, 0.8, 0.8, 1 };
float4 sun_dir = { 0, 0, 1, 0 };
texture NormalMap;
texture Terrain;
texture Objects;

sampler2D NormalSampler = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear;
                                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D TerrainSampler = sampler_state { Texture = <Terrain>; MinFilter = Linear; MagFilter = Linear;
                                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D ObjectsSampler = sampler_state { Texture = <Objects>; MinFilter = Point; MagFilter = Point;
                                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec4 colour : COLOR0;
  in vec2 uv0 : TEXCOORD0;
  out vec4 vColor;
  out vec2 vUv;
  void main() {
    gl_Position = vec4(pos.xyz, 1.0);
    vColor = colour;
    vUv = uv0;
  }
}

pixel PSTerrain {
  in vec4 vColor;
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() {
    vec3 n = normalize(texture(NormalSampler, vUv).rgb * 2.0 - 1.0);
    float lit = max(dot(n, normalize(sun_dir.xyz)), 0.0);
    vec3 light = sky_col.rgb + sun_col.rgb * lit;
    // The terrain image is drawn from above with x = 0 at its right edge and
    // y = 0 at its bottom: turned by half a turn against the other layers.
    color = vec4(texture(TerrainSampler, vec2(1.0) - vUv).rgb * light, 1.0);
  }
}

pixel PSObjects {
  in vec4 vColor;
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() { color = texture(ObjectsSampler, vUv); }
}

pixel PSFootprint {
  in vec4 vColor;
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() { color = vColor; }
}

pixel PSFootprintRim {
  in vec4 vColor;
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() {
    vec2 e = min(vUv, vec2(1.0) - vUv);
    float edge = clamp(min(e.x, e.y) * 20.0, 0.0, 1.0);
    color = vec4(vColor.rgb * edge * 0.25, 1.0);
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PSTerrain;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
  pass P1 {
    VertexShader = VS; PixelShader = PSObjects;
    ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
  }
  pass P2 {
    VertexShader = VS; PixelShader = PSObjects;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
  pass P3 {
    VertexShader = VS; PixelShader = PSFootprint;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
  pass P4 {
    VertexShader = VS; PixelShader = PSFootprintRim;
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
  }
}
