// Model meshes of water materials (floating water surfaces of buildings):
// the "NUVS" or "NUV" vertices of a model, unpacked by "UnpackCoef", drawn
// blended in the sky's colour under the sun with a fresnel-like rim towards
// grazing views. Material defines: DIFFUSEMAP. Variant defines other than RED
// are accepted and change nothing.
#include "common.fh"

float4 UnpackCoef = { 0, 0, 0, 1 };
float4 WaterColor = { 0.15, 0.3, 0.4, 0.7 };

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  in vec4 packedNormal : COLOR0;
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
    vec4 p = vec4(pos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
    vec3 n = packedNormal.rgb * (255.0 / 127.0) - 1.0;
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    worldNormal = normalize((vec4(n, 0.0) * World).xyz);
    uv0 = tex.xy / 4000.0;
  }
}

pixel PS {
  in vec2 uv0;
  in vec3 worldNormal;
  in vec3 worldPos;
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = WaterColor;
#ifdef DIFFUSEMAP
    albedo *= texture(Diffuse, vnxRemap(DiffuseRemap, uv0));
#endif
    vec3 n = normalize(worldNormal);
    vec3 toEye = normalize(EyePosWorld.xyz - worldPos);
    float rim = pow(1.0 - clamp(abs(dot(n, toEye)), 0.0, 1.0), 3.0);
    color = vec4(albedo.rgb * vnxSunLight(n) + rim * 0.3, mix(albedo.a, 1.0, rim));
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
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    CullMode = CCW;
  }
}
