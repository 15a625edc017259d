// Static meshes. Material defines: DIFFUSEMAP, NORMALMAP, GLOSSMAP, SIMAP,
// MAO, COLORIZATION (each with an optional value 2 for the second texture
// coordinate set), TREEWIND, GRASSWIND, SELFILLUM, TERRAINSHADED, ENVMAP,
// VIEWDEPENDENTOPACITY, BBLEND, BADD, BPREMUL, B2PASS. Variant defines: RED,
// HFOG, INSHADOWRANGE, SHADOW, POINTLIGHTS n, STIPPLE. Pass defines:
// RT_SHADOWMAP (the shadow-map build) and RT_ZBUFFER (the depth pre-pass).
// Form A carries the copy number of a replicated mesh: up to 16 placements
// are drawn in one call, each copy taking its own matrices and texture
// offset. Form B (NORMALMAP) draws one placement per call.
#ifndef NORMALMAP
#define VNX_INSTANCES 16
int InstancesSupported = 16;
#endif
#include "VNX/common.fh"

#ifndef RT_SHADOWMAP
string ShadowmapShader = "Static.fx";
#endif
#ifndef RT_ZBUFFER
string ZPassShader = "Static.fx";
#endif

float Time;
float4 SceneTreeWindSinCos;
float4 SceneGrassWindSinCos;
float4 HeightFogColor;
float4 HeightFogCoef;
float ShadowDarkness = 0.5;
// The texture scroll of the material's texture animation, 0 to 1 along u.
#ifdef VNX_INSTANCES
float TexOffset[VNX_INSTANCES];
#else
float TexOffset = 0;
#endif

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
#ifdef GLOSSMAP
texture GlossMap;
float4 GlossRemap = { 0, 0, 1, 1 };
sampler2D Gloss = sampler_state { Texture = <GlossMap>; MinFilter = Linear; MagFilter = Linear; };
#endif
#ifdef SIMAP
texture SIMap;
float4 SIRemap = { 0, 0, 1, 1 };
sampler2D SelfIllum = sampler_state { Texture = <SIMap>; MinFilter = Linear; MagFilter = Linear; };
#endif
#ifdef MAO
texture AOMap;
float4 AORemap = { 0, 0, 1, 1 };
sampler2D AmbientOcclusion = sampler_state { Texture = <AOMap>; MinFilter = Linear; MagFilter = Linear; };
#endif
#ifdef COLORIZATION
texture ColorizationMap;
float4 ColorizationRemap = { 0, 0, 1, 1 };
float4 Colorization = { 1, 1, 1, 1 };
sampler2D ColorMask = sampler_state { Texture = <ColorizationMap>; MinFilter = Linear; MagFilter = Linear; };
#endif
#ifdef ENVMAP
texture EnvMap;
float4x4 SpecEnvmapTransform;
samplerCUBE Environment = sampler_state { Texture = <EnvMap>; MinFilter = Linear; MagFilter = Linear; };
#endif
#if defined(SHADOW) && !defined(RT_SHADOWMAP)
texture ShadowMap;
sampler2D Shadow = sampler_state { Texture = <ShadowMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
#endif
#if defined(POINTLIGHTS) && POINTLIGHTS > 0
// Per light: position and inner radius, then colour and 1 / (outer - inner).
float4 LightPos[POINTLIGHTS];
float4 LightParams[POINTLIGHTS];
#endif

glsl {
#if defined(MAO) && MAO == 2
#define AO_UV uv1
#else
#define AO_UV uv0
#endif
}

vertex VS {
  // The static vertex forms, all 16-bit integers read as floats: positions
  // x 300, texture coordinates x 5000, tangent frames x 1000, the wind-sway
  // pair (sine and cosine of the vertex's phase, each x height x 2048).
#ifdef NORMALMAP
  // Form B: position and sway sine; uv set 0 then (1, copy number) or set 1;
  // tangent with handedness; binormal and sway cosine.
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  in vec4 tangent : TEXCOORD1;
  in vec4 binormal : TEXCOORD2;
#else
  // Form A: position and copy number; the normal packed in a colour; uv set 0
  // then set 1 (or the constants 1, 1); the sway pair.
  in vec4 pos : POSITION;
  in vec4 packedNormal : COLOR0;
  in vec4 tex : TEXCOORD0;
  in vec2 sway : TEXCOORD1;
#endif
  out vec2 uv0;
  out vec2 uv1;
  out vec3 worldNormal;
  out vec3 worldPos;
#if defined(SHADOW) && !defined(RT_SHADOWMAP)
  out vec4 shadowPos;
#endif
#if defined(SHADOW) || defined(RT_SHADOWMAP)
  out vec2 shadowId;
#endif
#ifdef RT_SHADOWMAP
  out float shadowDepth;
#endif
  void main() {
    vec4 p = vec4(pos.xyz / 300.0, 1.0);
#ifdef VNX_INSTANCES
    int copy = clamp(int(pos.w), 0, VNX_INSTANCES - 1);
    mat4 world = World[copy];
    mat4 worldViewProjection = WorldViewProjection[copy];
    float texOffset = TexOffset[copy];
#else
    mat4 world = World;
    mat4 worldViewProjection = WorldViewProjection;
    float texOffset = TexOffset;
#endif
#ifdef NORMALMAP
    vec3 t = tangent.xyz / 1000.0;
    vec3 normal = cross(t, binormal.xyz / 1000.0) * (tangent.w < 0.0 ? -1.0 : 1.0);
    vec2 swayTerms = vec2(pos.w, binormal.w) / 2048.0;
#else
    vec3 normal = packedNormal.rgb * 2.0 - 1.0;
    vec2 swayTerms = sway / 2048.0;
#endif
#ifdef TREEWIND
    // The wind's phase (x sine, y cosine) moves each vertex by its height times
    // sin(phase + its own phase), scaled along x and y by z and w.
    p.xy += SceneTreeWindSinCos.zw * (swayTerms.x * SceneTreeWindSinCos.y + swayTerms.y * SceneTreeWindSinCos.x);
#endif
#ifdef GRASSWIND
    p.xy += SceneGrassWindSinCos.xy * max(p.z, 0.0) * 0.05;
#endif
    vec4 wp = p * world;
#ifdef RT_SHADOWMAP
    // Into the shadow map: seen from the light.
    vec4 light = vnxLightPosition(wp.xyz);
    gl_Position = vnxShadowCasterPosition(light);
    shadowDepth = vnxShadowDepth(light);
#else
    gl_Position = p * worldViewProjection;
#endif
    worldPos = wp.xyz;
    worldNormal = normalize((vec4(normal, 0.0) * world).xyz);
    uv0 = tex.xy / 5000.0 + vec2(texOffset, 0.0);
    uv1 = tex.zw / 5000.0;
#if defined(SHADOW) && !defined(RT_SHADOWMAP)
    shadowPos = vnxLightPosition(wp.xyz);
#endif
#if defined(SHADOW) || defined(RT_SHADOWMAP)
    shadowId = vnxShadowObjectId(world);
#endif
  }
}

pixel PS {
  in vec2 uv0;
  in vec2 uv1;
  in vec3 worldNormal;
  in vec3 worldPos;
#if defined(SHADOW) && !defined(RT_SHADOWMAP)
  in vec4 shadowPos;
#endif
#if defined(SHADOW) || defined(RT_SHADOWMAP)
  in vec2 shadowId;
#endif
#ifdef RT_SHADOWMAP
  in float shadowDepth;
#endif
  out vec4 color : COLOR0;
  void main() {
#if defined(RT_SHADOWMAP)
    // The object's texel of the shadow map: its id, or its shadow depth.
#ifdef SHADOWPROJ
    color = vec4(0.0, shadowId, 1.0);
#else
    color = vec4(shadowDepth);
#endif
#elif defined(RT_ZBUFFER)
    // Depth only (colour writes are off).
    color = vec4(gl_FragCoord.z);
#else
    vec4 albedo = vec4(1.0);
#ifdef DIFFUSEMAP
    albedo = texture(Diffuse, vnxRemap(DiffuseRemap, uv0));
#endif
#ifdef COLORIZATION
    float mask = texture(ColorMask, vnxRemap(ColorizationRemap, uv0)).r;
    albedo.rgb = mix(albedo.rgb, albedo.rgb * Colorization.rgb, mask);
#endif
    vec3 n = normalize(worldNormal);
#ifdef NORMALMAP
    n = normalize(n + (texture(Normal, vnxRemap(NormalRemap, uv0)).xyz * 2.0 - 1.0) * 0.5);
#endif
    vec3 light = vnxSunLight(n);
#ifdef TERRAINSHADED
    light *= 0.9;
#endif
#if defined(SHADOW) && !defined(RT_SHADOWMAP)
    if (vnxInShadowMap(shadowPos))
      light *= mix(1.0 - ShadowDarkness, 1.0,
                   vnxShadowObjectLit(texture(Shadow, vnxShadowUV(shadowPos)), shadowPos, shadowId));
#endif
#ifdef MAO
    light *= texture(AmbientOcclusion, vnxRemap(AORemap, AO_UV)).r;
#endif
#if defined(POINTLIGHTS) && POINTLIGHTS > 0
    for (int i = 0; i < POINTLIGHTS; ++i) {
      vec3 d = LightPos[i].xyz - worldPos;
      float dist = max(length(d), 0.0001);
      float fall = clamp(1.0 - max(dist - LightPos[i].w, 0.0) * LightParams[i].w, 0.0, 1.0);
      light += LightParams[i].rgb * max(dot(n, d / dist), 0.0) * fall;
    }
#endif
    color = vec4(albedo.rgb * light, albedo.a);
#ifdef GLOSSMAP
    vec3 toEye = normalize(EyePosWorld.xyz - worldPos);
    color.rgb += texture(Gloss, vnxRemap(GlossRemap, uv0)).rgb * pow(max(dot(reflect(SunDirWorld.xyz, n), toEye), 0.0), 16.0);
#endif
#ifdef ENVMAP
    color.rgb += texture(Environment, (vec4(reflect(worldPos - EyePosWorld.xyz, n), 0.0) * SpecEnvmapTransform).xyz).rgb * 0.25;
#endif
#if defined(SIMAP) || defined(SELFILLUM)
#ifdef SIMAP
    color.rgb += albedo.rgb * texture(SelfIllum, vnxRemap(SIRemap, uv0)).r;
#else
    color.rgb = albedo.rgb;
#endif
#endif
#ifdef VIEWDEPENDENTOPACITY
    color.a *= abs(dot(n, normalize(EyePosWorld.xyz - worldPos)));
#endif
#ifdef BPREMUL
    color.rgb *= color.a;
#endif
#ifdef HFOG
    color.rgb = mix(color.rgb, HeightFogColor.rgb, clamp((HeightFogCoef.x - worldPos.y) * HeightFogCoef.y, 0.0, 1.0));
#endif
    color.rgb = mix(color.rgb, FogColor.rgb, vnxFog(length(EyePosWorld.xyz - worldPos)));
#ifdef STIPPLE
    if (mod(floor(gl_FragCoord.x) + floor(gl_FragCoord.y), 2.0) > 0.5) discard;
#endif
#ifdef RED
    color.rgb = mix(color.rgb, vec3(1.0, 0.0, 0.0), 0.5);
#endif
#endif
  }
}

technique Main {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true;
#ifdef RT_ZBUFFER
    ColorWriteEnable = 0;
#endif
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
}
