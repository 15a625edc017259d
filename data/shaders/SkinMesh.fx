// Skinned meshes, vertex layout 1: positions x 1000, texture coordinates
// x 5000, the normal packed in a colour, up to four bone indices (each x 3,
// the first palette register of its bone) in a second colour and their
// weights x 10000. "Skeleton" holds three float4 rows per bone, each bone's
// 3x4 matrix applied as row . (x, y, z, 1). Material defines: DIFFUSEMAP.
// Variant defines other than RED are accepted and change nothing.
#include "VNX/common.fh"

float4 Skeleton[210];

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  in vec4 packedNormal : COLOR0;
  in vec4 bones : COLOR1;
  in vec4 weights : TEXCOORD1;
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
    vec4 p = vec4(pos.xyz / 1000.0, 1.0);
    vec3 n = packedNormal.rgb * 2.0 - 1.0;
    // Colour bytes arrive as r, g, b, a: bone indices 0, 1, 2 and 3.
    ivec4 index = ivec4(floor(bones * 255.0 + 0.5));
    vec4 w = weights / 10000.0;
    vec3 sp = vec3(0.0);
    vec3 sn = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
      if (w[k] <= 0.0) continue;
      int b = clamp(index[k], 0, 207);
      vec4 r0 = Skeleton[b];
      vec4 r1 = Skeleton[b + 1];
      vec4 r2 = Skeleton[b + 2];
      sp += w[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
      sn += w[k] * vec3(dot(r0.xyz, n), dot(r1.xyz, n), dot(r2.xyz, n));
    }
    vec4 q = vec4(sp, 1.0);
    gl_Position = q * WorldViewProjection;
    worldPos = (q * World).xyz;
    worldNormal = normalize((vec4(sn, 0.0) * World).xyz);
    uv0 = tex.xy / 5000.0;
  }
}

pixel PS {
  in vec2 uv0;
  in vec3 worldNormal;
  in vec3 worldPos;
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = vec4(1.0);
#ifdef DIFFUSEMAP
    albedo = texture(Diffuse, vnxRemap(DiffuseRemap, uv0));
#endif
    vec3 light = vnxSunLight(normalize(worldNormal));
    color = vec4(albedo.rgb * light, albedo.a);
    color.rgb = mix(color.rgb, FogColor.rgb, vnxFog(length(EyePosWorld.xyz - worldPos)));
#ifdef RED
    color.rgb = mix(color.rgb, vec3(1.0, 0.0, 0.0), 0.5);
#endif
  }
}

technique Main {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true;
    ZWriteEnable = true;
    AlphaBlendEnable = false;
    CullMode = CCW;
  }
}
