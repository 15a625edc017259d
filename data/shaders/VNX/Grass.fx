// Grass batches. The vertices are in the cell's quantisation frame: positions
// x 300 (w 1, or the terrain shade x 300 for TERRAINSHADED materials), the
// packed normal (or tangent and sign) in COLOR0, the packed binormal of
// tangent-frame meshes in COLOR1 (0 otherwise), the wind offset pair in
// TEXCOORD0 (sine and cosine of the vertex's phase x height x 2048) and the
// texture coordinates x 5000 in TEXCOORD1. World carries the frame back into
// renderer units; UnpackCoef.w is its scale, so offsets in renderer units are
// divided by it before World applies.
//
// Material defines: DIFFUSEMAP, TERRAINSHADED, BBLEND, BADD, BPREMUL, B2PASS
// (others are accepted and ignored). SINGLE_PASS draws one pass; without it a
// blended material draws an alpha-tested opaque pass and then the blended
// fringe.
#include "common.fh"

float4 UnpackCoef = { 0, 0, 0, 1 };
float4 ColorModifier = { 1, 1, 1, 1 };
float Opacity = 1;
// Per light: position and inner radius, then colour and 1 / (outer - inner).
float4 LightPos[3];
float4 LightParams[3];
// (-a Min^2, a, deviation in frame units, 0): the fade is d^2 a - a Min^2, 0 at
// the near range and 1 at the far one.
float4 GrassCoef = { 0, 0, 0, 0 };
float ShadowRangeSq = 0;
float4 SceneGrassWindSinCos;

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 packed0 : COLOR0;
  in vec4 packed1 : COLOR1;
  in vec2 wind : TEXCOORD0;
  in vec2 tex : TEXCOORD1;
  out vec2 uv;
  out vec3 worldNormal;
  out vec3 worldPos;
  out float shade;
  void main() {
    vec4 p = vec4(pos.xyz / 300.0, 1.0);
    // The wind: the phase pair turned by the scene's wind angle, the height
    // above the instance base already in its length.
    float sway = (wind.x * SceneGrassWindSinCos.y + wind.y * SceneGrassWindSinCos.x) * 0.1;
    // A small fixed deviation per vertex position.
    float jitter = fract(sin(dot(pos.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
    p.xy += vec2(sway, sway * 0.5) / max(UnpackCoef.w, 0.000001) + vec2(jitter) * GrassCoef.z * 0.01;
    vec3 normal;
    if (dot(packed1.rgb, packed1.rgb) > 0.0) {
      vec3 t = packed0.rgb * 2.0 - 1.0;
      vec3 b = packed1.rgb * 2.0 - 1.0;
      normal = cross(t, b) * (packed0.a < 0.5 ? -1.0 : 1.0);
    } else {
      normal = packed0.rgb * 2.0 - 1.0;
    }
    vec4 wp = p * World;
    worldPos = wp.xyz;
    worldNormal = normalize((vec4(normal, 0.0) * World).xyz);
    gl_Position = p * WorldViewProjection;
    uv = tex / 5000.0;
#ifdef TERRAINSHADED
    shade = pos.w / 300.0;
#else
    shade = -1.0;
#endif
  }
}

pixel PS {
  in vec2 uv;
  in vec3 worldNormal;
  in vec3 worldPos;
  in float shade;
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = vec4(0.8, 0.85, 0.3, 1.0);
#ifdef DIFFUSEMAP
    albedo = texture(Diffuse, vnxRemap(DiffuseRemap, uv));
#endif
    vec3 n = normalize(worldNormal);
    vec3 light;
    if (shade >= 0.0) {
      // The ground's own light: the shade is n.L / L.z of the terrain below.
      light = SkyColor.rgb + SunColor.rgb * shade * max(-normalize(SunDirWorld.xyz).z, 0.0);
    } else {
      light = vnxSunLight(n);
    }
    for (int i = 0; i < 3; ++i) {
      vec3 d = LightPos[i].xyz - worldPos;
      float dist = max(length(d), 0.0001);
      float fall = clamp(1.0 - max(dist - LightPos[i].w, 0.0) * LightParams[i].w, 0.0, 1.0);
      light += LightParams[i].rgb * max(dot(n, d / dist), 0.0) * fall;
    }
    color = vec4(albedo.rgb * light * ColorModifier.rgb, albedo.a * ColorModifier.a * Opacity);
    vec3 toEye = EyePosWorld.xyz - worldPos;
    float fade = clamp(dot(toEye, toEye) * GrassCoef.y + GrassCoef.x, 0.0, 1.0);
    color.a *= 1.0 - fade;
    color.rgb = mix(color.rgb, FogColor.rgb, vnxFog(length(toEye)));
#ifdef BPREMUL
    color.rgb *= color.a;
#endif
  }
}

technique Main {
#if defined(SINGLE_PASS)
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true;
#if defined(BBLEND) || defined(B2PASS)
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
#elif defined(BADD)
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; ZWriteEnable = false;
#elif defined(BPREMUL)
    AlphaBlendEnable = true; SrcBlend = One; DestBlend = InvSrcAlpha; ZWriteEnable = false;
#else
    AlphaBlendEnable = false; ZWriteEnable = true;
#endif
    CullMode = CCW;
  }
#else
  // The solid core, then the blended fringe over it.
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true;
    AlphaBlendEnable = false; ZWriteEnable = true;
    CullMode = CCW;
  }
  pass P1 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true; ZFunc = LessEqual;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
    CullMode = CCW;
  }
#endif
}
