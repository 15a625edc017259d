// Skinned meshes. Both vertex layouts keep positions x 1000, texture
// coordinates x 5000, up to four bone indices (each x 3, the first palette
// register of its bone) in a colour and their weights x 10000. Layout 1 packs
// the normal in a second colour; layout 2 (NORMALMAP, for normal-mapped
// materials) carries the tangent with its handedness and the binormal x 1000,
// the normal being tangent x binormal x handedness. "Skeleton" holds three
// float4 rows per bone, each bone's 3x4 matrix applied as row . (x, y, z, 1).
// Material defines: DIFFUSEMAP, NORMALMAP. Variant defines other than RED are
// accepted and change nothing.
#include "VNX/common.fh"

float4 Skeleton[210];

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif
#ifdef NORMALMAP
texture NormalMap;
float4 NormalRemap = { 0, 0, 1, 1 };
sampler2D Normal = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
#ifdef NORMALMAP
  // Layout 2: position and sway sine; uv; bone indices; weights; tangent and
  // handedness; binormal and sway cosine.
  in vec4 bones : COLOR0;
  in vec4 weights : TEXCOORD1;
  in vec4 tangent : TEXCOORD2;
  in vec4 binormal : TEXCOORD3;
  out vec3 worldTangent;
  out vec3 worldBinormal;
#else
  // Layout 1: position and 1; uv; packed normal; bone indices; weights.
  in vec4 packedNormal : COLOR0;
  in vec4 bones : COLOR1;
  in vec4 weights : TEXCOORD1;
#endif
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
    vec4 p = vec4(pos.xyz / 1000.0, 1.0);
#ifdef NORMALMAP
    vec3 t = tangent.xyz / 1000.0;
    vec3 b = binormal.xyz / 1000.0;
    vec3 n = cross(t, b) * (tangent.w < 0.0 ? -1.0 : 1.0);
#else
    vec3 n = packedNormal.rgb * 2.0 - 1.0;
#endif
    // Colour bytes arrive as r, g, b, a: bone indices 0, 1, 2 and 3.
    ivec4 index = ivec4(floor(bones * 255.0 + 0.5));
    vec4 w = weights / 10000.0;
    vec3 sp = vec3(0.0);
    vec3 sn = vec3(0.0);
#ifdef NORMALMAP
    vec3 st = vec3(0.0);
    vec3 sb = vec3(0.0);
#endif
    for (int k = 0; k < 4; ++k) {
      if (w[k] <= 0.0) continue;
      int i = clamp(index[k], 0, 207);
      vec4 r0 = Skeleton[i];
      vec4 r1 = Skeleton[i + 1];
      vec4 r2 = Skeleton[i + 2];
      mat3 rotation = mat3(r0.xyz, r1.xyz, r2.xyz);
      sp += w[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
      sn += w[k] * (n * rotation);
#ifdef NORMALMAP
      st += w[k] * (t * rotation);
      sb += w[k] * (b * rotation);
#endif
    }
    vec4 q = vec4(sp, 1.0);
    gl_Position = q * WorldViewProjection;
    worldPos = (q * World).xyz;
    worldNormal = normalize((vec4(sn, 0.0) * World).xyz);
#ifdef NORMALMAP
    worldTangent = (vec4(st, 0.0) * World).xyz;
    worldBinormal = (vec4(sb, 0.0) * World).xyz;
#endif
    uv0 = tex.xy / 5000.0;
  }
}

pixel PS {
  in vec2 uv0;
  in vec3 worldNormal;
  in vec3 worldPos;
#ifdef NORMALMAP
  in vec3 worldTangent;
  in vec3 worldBinormal;
#endif
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = vec4(1.0);
#ifdef DIFFUSEMAP
    albedo = texture(Diffuse, vnxRemap(DiffuseRemap, uv0));
#endif
    vec3 n = normalize(worldNormal);
#ifdef NORMALMAP
    // The normal map's texel in the skinned tangent frame: x along the
    // tangent, y along the binormal, z along the normal.
    vec3 m = texture(Normal, vnxRemap(NormalRemap, uv0)).xyz * 2.0 - 1.0;
    vec3 bent = m.x * worldTangent + m.y * worldBinormal + m.z * n;
    if (dot(bent, bent) > 1e-8) n = normalize(bent);
#endif
    vec3 light = vnxSunLight(n);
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
