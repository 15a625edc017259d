// Model meshes in their ten GPU vertex formats. The key names the format as a
// define (VNUV, VNUVS, VNUV2S, VTSUVS, VTSUV2, VTSUV2S, VTSUV3S, VSKINNUVS,
// VSKINNUV2, VSKINTSUVS), BONESn for skinned meshes with n bones per vertex
// and MAX_INST n for instanced materials. Positions arrive as 16-bit values:
// rigid meshes are unpacked by their world matrix, skinned ones by
// "UnpackCoef" (centre xyz, scale w) before the bones move them. Texture
// coordinates arrive x 4000, directions in colour bytes ((c + 1) x 127;
// "TSUV2" c x 110 + 128), the handedness in the tangent's fourth byte, bone
// indices x 3 (the first "Skeleton" register of the bone) and weight bytes.
// "Skeleton" holds three float4 per bone: the columns of its row-vector
// matrix. With MAX_INST n the rigid formats draw up to n copies in one call,
// each copy (the position's fourth value) taking its own matrices. Material
// defines: DIFFUSEMAP. Variant defines other than RED are accepted and change
// nothing.
#if defined(VSKINNUVS) || defined(VSKINNUV2) || defined(VSKINTSUVS)
#define VNX_SKINNED 1
#elif defined(MAX_INST) && MAX_INST > 1
#define VNX_INSTANCES MAX_INST
int InstancesSupported = MAX_INST;
#endif
#include "common.fh"

#ifdef VNX_SKINNED
float4 UnpackCoef = { 0, 0, 0, 1 };
float4 Skeleton[258];
#endif
#if defined(VTSUVS) || defined(VTSUV2) || defined(VTSUV2S) || defined(VTSUV3S) || defined(VSKINTSUVS)
#define VNX_TANGENTS 1
#endif

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
#if defined(VSKINTSUVS)
  in vec4 tangent : TANGENT;
  in vec4 binormal : BINORMAL;
#elif defined(VNX_TANGENTS)
  in vec4 tangent : COLOR0;
  in vec4 binormal : COLOR1;
#elif defined(VNX_SKINNED)
  in vec4 packedNormal : NORMAL;
#else
  in vec4 packedNormal : COLOR0;
#endif
#ifdef VNX_SKINNED
  in vec4 bones : BLENDINDICES;
  in vec4 weights : BLENDWEIGHT;
#endif
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
#ifdef VNX_SKINNED
    vec4 p = vec4(pos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#else
    vec4 p = vec4(pos.xyz, 1.0);
#endif
#ifdef VNX_INSTANCES
    int copy = clamp(int(pos.w), 0, VNX_INSTANCES - 1);
    mat4 world = World[copy];
    mat4 worldViewProjection = WorldViewProjection[copy];
#else
    mat4 world = World;
    mat4 worldViewProjection = WorldViewProjection;
#endif
#ifdef VNX_TANGENTS
#ifdef VTSUV2
    vec3 t = (tangent.rgb * 255.0 - 128.0) / 110.0;
    vec3 b = (binormal.rgb * 255.0 - 128.0) / 110.0;
#else
    vec3 t = tangent.rgb * (255.0 / 127.0) - 1.0;
    vec3 b = binormal.rgb * (255.0 / 127.0) - 1.0;
#endif
    vec3 n = cross(t, b) * (tangent.a > 0.5 ? 1.0 : -1.0);
#else
    vec3 n = packedNormal.rgb * (255.0 / 127.0) - 1.0;
#endif
#ifdef VNX_SKINNED
    // Colour bytes arrive as r, g, b, a: bones and weights 0, 1, 2 and 3.
    ivec4 index = ivec4(floor(bones * 255.0 + 0.5));
    vec3 sp = vec3(0.0);
    vec3 sn = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
      if (weights[k] <= 0.0) continue;
      int r = clamp(index[k], 0, 255);
      vec4 r0 = Skeleton[r];
      vec4 r1 = Skeleton[r + 1];
      vec4 r2 = Skeleton[r + 2];
      sp += weights[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
      sn += weights[k] * vec3(dot(r0.xyz, n), dot(r1.xyz, n), dot(r2.xyz, n));
    }
    p = vec4(sp, 1.0);
    n = sn;
#endif
    gl_Position = p * worldViewProjection;
    worldPos = (p * world).xyz;
    worldNormal = normalize((vec4(n, 0.0) * world).xyz);
    uv0 = tex.xy / 4000.0;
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
