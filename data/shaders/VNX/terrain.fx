// The terrain: one technique whose passes the terrain renderer picks by index.
//   0, 9          first layer (9 with a normal map)
//   19, 20        first layer of a self-illuminated type (20 with a normal map)
//   1, 10         further layer, blended in by its splat map (10 normal map)
//   12, 16        further layer of a vertical type (16 normal map)
//   17, 18        further layer of a self-illuminated type (18 normal map)
//   21, 22        further layer of a transparent type (22 normal map)
//   25            the iso debug texture in place of the layers
//   4, 14         clouds shadow, on screen / offscreen
//   5             debug overlay
//   7             shadow-map casters (the ground's texel of the map)
//   8, 15         baked unique patch, inside / beyond the draw range
//   23, 24        baked merged patch, inside / beyond the draw range
// Indices 2, 3, 6, 11 and 13 are not used and draw as the first layer.
//
// Variant defines: SHADOW, SHADOW_ON_WATER, LAYER_SHADOWING, HFOG,
// POINTLIGHTS n.
//
// Single patches come as the shared 17 by 17 grid (stream 0: patch-local x, y
// in render units with i / 16, j / 16, and the vertex's share of the map's
// power-of-two size) with the patch's terrain words beside it (stream 1, one
// colour: alpha the low byte of the height, red and green the normal's x and
// y bytes, blue the height's high byte). The world matrix scales z by 2.55,
// so a height h in world units enters as h / 255 and ends as h / 100 render
// units. Merged patches bring x, y, z = h / 255 and a normal word of their own.
#include "common.fh"

float ShadowDarkness = 0.5;
float Time;
float4 HeightFogColor;

texture DiffuseMap;
texture SplatMap;
texture NormalMap;
texture IsoMap;
texture BakedTerrain;
texture ShadowMap;

// Layer: (first cell x + 0.5) / W, (first cell y + 0.5) / H of the splat map,
// tiles per patch, 1. Clouds: tiles, tiles, 0, 0.
float4 PatchInfo = { 0, 0, 1, 1 };
// The patch's column and row, cos and sin of the layer's angle.
float4 AngleInfo = { 0, 0, 1, 0 };
float4 SplatCoef = { 1, 1, 1, 1 };
// Camera x, y (render units), then k and d of the baked share k x distance + d.
float4 BakedData = { 0, 0, 0, 1 };
float InvWorldSize = 0.001;
// Patch column / columns, row / rows, map width and height in render units.
float4 DebugInfo = { 0, 0, 1, 1 };
// 1 / (a - b), b / (b - a) over the pre-scale height, density, density.
float4 THeightFogCoef = { 0, 0, 0, 0 };
#if defined(POINTLIGHTS) && POINTLIGHTS > 0
// Position (render units) with the inner radius in w; colour in rgb with
// 1 / (outer radius - inner radius) in w.
float4 LightPos[POINTLIGHTS];
float4 LightParams[POINTLIGHTS];
#endif

sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                    AddressU = Wrap; AddressV = Wrap; };
sampler2D Normal = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                   AddressU = Wrap; AddressV = Wrap; };
sampler2D Splat = sampler_state { Texture = <SplatMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };
sampler2D Iso = sampler_state { Texture = <IsoMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                AddressU = Wrap; AddressV = Wrap; };
sampler2D Baked = sampler_state { Texture = <BakedTerrain>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                  AddressU = Clamp; AddressV = Clamp; };
#ifdef SHADOW
sampler2D Shadow = sampler_state { Texture = <ShadowMap>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; };
#endif

glsl {
// The height of a terrain word in world units / 255 (the pre-scale z).
float vnxWordHeight(vec4 word) {
  return (floor(word.b * 255.0 + 0.5) * 256.0 + floor(word.a * 255.0 + 0.5)) / 255.0;
}
// A normal from its x and y bytes (red and green); z completes the unit length.
vec3 vnxWordNormal(vec4 word) {
  vec2 xy = vec2(floor(word.r * 255.0 + 0.5), floor(word.g * 255.0 + 0.5)) / 127.5 - 1.0;
  return vec3(xy, sqrt(max(1.0 - dot(xy, xy), 0.0)));
}
vec2 vnxRotate(vec2 uv, vec2 cs) { return vec2(cs.x * uv.x - cs.y * uv.y, cs.y * uv.x + cs.x * uv.y); }
}

// ---- vertex units

vertex VSGrid {
  in vec4 pos : POSITION;
  in vec2 mapShare : TEXCOORD0;
  in vec4 word : COLOR0;
  out vec2 layerUV;
  out vec2 splatUV;
  out vec2 patchUV;
  out vec3 worldPos;
  out vec3 worldNormal;
  out float rawZ;
#ifdef SHADOW
  out vec4 shadowPos;
#endif
  invariant gl_Position;
  void main() {
    vec4 p = vec4(pos.xy, vnxWordHeight(word), 1.0);
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    worldNormal = vnxWordNormal(word);
    rawZ = p.z;
    patchUV = pos.zw;
    layerUV = vnxRotate((AngleInfo.xy + pos.zw) * PatchInfo.z, AngleInfo.zw);
    splatUV = PatchInfo.xy + mapShare;
#ifdef SHADOW
    shadowPos = vnxLightPosition(worldPos);
#endif
  }
}

// The shadow map's casters: the patch seen from the light.
vertex VSCaster {
  in vec4 pos : POSITION;
  in vec2 mapShare : TEXCOORD0;
  in vec4 word : COLOR0;
  out float shadowDepth;
  void main() {
    vec4 light = vnxLightPosition((vec4(pos.xy, vnxWordHeight(word), 1.0) * World).xyz);
    gl_Position = vnxShadowCasterPosition(light);
    shadowDepth = vnxShadowDepth(light);
  }
}

vertex VSPosition {
  in vec4 pos : POSITION;
  in vec4 word : COLOR0;
  out vec3 worldPos;
  out vec3 worldNormal;
  out float rawZ;
  invariant gl_Position;
  void main() {
    vec4 p = vec4(pos.xy, vnxWordHeight(word), 1.0);
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    worldNormal = vnxWordNormal(word);
    rawZ = p.z;
  }
}

vertex VSMerged {
  in vec4 pos : POSITION;
  in vec4 word : COLOR0;
  out vec3 worldPos;
  out vec3 worldNormal;
  out float rawZ;
  invariant gl_Position;
  void main() {
    vec4 p = vec4(pos.xyz, 1.0);
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    worldNormal = normalize(vec3(floor(word.rgb * 255.0 + 0.5) / 127.5 - 1.0));
    rawZ = p.z;
  }
}

// ---- shading shared by the pixel units

glsl {
vec3 vnxTerrainLight(vec3 n, vec3 worldPos) {
  vec3 light = vnxSunLight(n);
#if defined(POINTLIGHTS) && POINTLIGHTS > 0
  for (int i = 0; i < POINTLIGHTS; ++i) {
    vec3 d = LightPos[i].xyz - worldPos;
    float dist = max(length(d), 0.0001);
    float fall = clamp(1.0 - max(dist - LightPos[i].w, 0.0) * LightParams[i].w, 0.0, 1.0);
    light += LightParams[i].rgb * max(dot(n, d / dist), 0.0) * fall;
  }
#endif
  return light;
}
vec3 vnxTerrainFog(vec3 color, vec3 worldPos, float rawZ) {
#ifdef HFOG
  float above = clamp(rawZ * THeightFogCoef.x + THeightFogCoef.y, 0.0, 1.0);
  color = mix(color, HeightFogColor.rgb, (1.0 - above) * clamp(THeightFogCoef.z, 0.0, 1.0));
#endif
  return mix(color, FogColor.rgb, vnxFog(length(EyePosWorld.xyz - worldPos)));
}
}

// Layers. LAYER_NORMAL, LAYER_SELFILLUM, LAYER_VERTICAL, LAYER_TRANSPARENT and
// LAYER_SPLAT are set per unit below through the unit bodies' own defines.
glsl {
vec4 vnxLayerColor(vec2 uv, vec3 n0, bool useNormal, bool selfIllum, vec3 worldPos, float rawZ, float shadow) {
  vec4 albedo = texture(Diffuse, uv);
  vec3 n = n0;
  if (useNormal) n = normalize(n0 + (texture(Normal, uv).xyz * 2.0 - 1.0) * 0.5);
  vec3 c = selfIllum ? albedo.rgb : albedo.rgb * vnxTerrainLight(n, worldPos) * shadow;
  return vec4(vnxTerrainFog(c, worldPos, rawZ), albedo.a);
}
// The vertical projection of a layer: the wall's horizontal axis and height.
vec2 vnxVerticalUV(vec3 n, vec3 worldPos) {
  vec2 side = abs(n.x) > abs(n.y) ? worldPos.yz : worldPos.xz;
  return vnxRotate(side * PatchInfo.z / 32.0, AngleInfo.zw);
}
}

#ifdef SHADOW
#define VNX_SHADOW_IN in vec4 shadowPos;
#else
#define VNX_SHADOW_IN
#endif

glsl {
#ifdef SHADOW
// The light's share at a point: 1 lit, 1 - ShadowDarkness in shadow.
float vnxShadowAt(vec4 shadowPos) {
  if (!vnxInShadowMap(shadowPos)) return 1.0;
  float lit = vnxShadowGroundLit(texture(Shadow, vnxShadowUV(shadowPos)), shadowPos);
  return mix(1.0 - ShadowDarkness, 1.0, lit);
}
#endif
}

pixel PSFirst {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    float shadow = 1.0;
#ifdef SHADOW
    shadow = vnxShadowAt(shadowPos);
#endif
    color = vec4(vnxLayerColor(layerUV, worldNormal, false, false, worldPos, rawZ, shadow).rgb, 1.0);
  }
}
pixel PSFirstN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    float shadow = 1.0;
#ifdef SHADOW
    shadow = vnxShadowAt(shadowPos);
#endif
    color = vec4(vnxLayerColor(layerUV, worldNormal, true, false, worldPos, rawZ, shadow).rgb, 1.0);
  }
}
pixel PSFirstSI {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() { color = vec4(vnxLayerColor(layerUV, worldNormal, false, true, worldPos, rawZ, 1.0).rgb, 1.0); }
}
pixel PSFirstSIN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() { color = vec4(vnxLayerColor(layerUV, worldNormal, true, true, worldPos, rawZ, 1.0).rgb, 1.0); }
}

// Further layers: the splat map's green channel is the layer's weight. They
// take the sun's shadow as the first layer does, so that a painted type does
// not cover the shadow (LAYER_SHADOWING only makes the renderer leave out its
// separate clouds pass).
glsl {
float vnxLayerShadow(vec4 shadowPos) {
#ifdef SHADOW
  return vnxShadowAt(shadowPos);
#else
  return 1.0;
#endif
}
float vnxSplatWeight(vec2 uv) { return texture(Splat, uv).g; }
}

#ifdef SHADOW
#define VNX_LAYER_SHADOW vnxLayerShadow(shadowPos)
#else
#define VNX_LAYER_SHADOW 1.0
#endif

pixel PSLayer {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    color = vec4(vnxLayerColor(layerUV, worldNormal, false, false, worldPos, rawZ, VNX_LAYER_SHADOW).rgb,
                 vnxSplatWeight(splatUV));
  }
}
pixel PSLayerN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    color = vec4(vnxLayerColor(layerUV, worldNormal, true, false, worldPos, rawZ, VNX_LAYER_SHADOW).rgb,
                 vnxSplatWeight(splatUV));
  }
}
pixel PSVertical {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec2 uv = vnxVerticalUV(worldNormal, worldPos);
    color = vec4(vnxLayerColor(uv, worldNormal, false, false, worldPos, rawZ, VNX_LAYER_SHADOW).rgb,
                 vnxSplatWeight(splatUV));
  }
}
pixel PSVerticalN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec2 uv = vnxVerticalUV(worldNormal, worldPos);
    color = vec4(vnxLayerColor(uv, worldNormal, true, false, worldPos, rawZ, VNX_LAYER_SHADOW).rgb,
                 vnxSplatWeight(splatUV));
  }
}
pixel PSLayerSI {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    color = vec4(vnxLayerColor(layerUV, worldNormal, false, true, worldPos, rawZ, 1.0).rgb, vnxSplatWeight(splatUV));
  }
}
pixel PSLayerSIN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    color = vec4(vnxLayerColor(layerUV, worldNormal, true, true, worldPos, rawZ, 1.0).rgb, vnxSplatWeight(splatUV));
  }
}
// Transparent types: the texel's own alpha scales the weight.
pixel PSLayerT {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec4 c = vnxLayerColor(layerUV, worldNormal, false, false, worldPos, rawZ, VNX_LAYER_SHADOW);
    color = vec4(c.rgb, c.a * vnxSplatWeight(splatUV));
  }
}
pixel PSLayerTN {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec4 c = vnxLayerColor(layerUV, worldNormal, true, false, worldPos, rawZ, VNX_LAYER_SHADOW);
    color = vec4(c.rgb, c.a * vnxSplatWeight(splatUV));
  }
}

// The iso texture once over every patch, lit like the ground.
pixel PSIso {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec3 c = texture(Iso, patchUV).rgb * vnxTerrainLight(worldNormal, worldPos);
    color = vec4(vnxTerrainFog(c, worldPos, rawZ), 1.0);
  }
}

// The clouds' shadow multiplies what is drawn; tiles repeat over 16 patches and
// drift with the scene time.
pixel PSClouds {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    vec2 uv = worldPos.xy * PatchInfo.xy / 512.0 + vec2(Time, Time * 0.5);
    vec3 c = texture(Diffuse, uv).rgb;
    color = vec4(mix(c, vec3(1.0), vnxFog(length(EyePosWorld.xyz - worldPos))), 1.0);
  }
}
pixel PSCloudsOffscreen {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() { color = vec4(texture(Diffuse, worldPos.xy * PatchInfo.xy / 512.0).rgb, 1.0); }
}

// The overlay texture over the whole map, blended by its alpha.
pixel PSDebug {
  in vec2 layerUV; in vec2 splatUV; in vec2 patchUV; in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  VNX_SHADOW_IN
  out vec4 color : COLOR0;
  void main() {
    color = texture(Diffuse, DebugInfo.xy + patchUV * 32.0 / DebugInfo.zw);
  }
}

// The ground's texel in the shadow map: white in the id buffer, else its
// shadow depth.
pixel PSCaster {
  in float shadowDepth;
  out vec4 color : COLOR0;
  void main() {
#ifdef SHADOWPROJ
    color = vec4(1.0);
#else
    color = vec4(shadowDepth);
#endif
  }
}

// Baked patches: the baked image of the whole map, its share k x distance + d
// in alpha.
glsl {
vec4 vnxBaked(vec3 worldPos, vec3 n, float rawZ) {
  vec3 c = texture(Baked, worldPos.xy * InvWorldSize).rgb;
  float share = clamp(BakedData.z * length(worldPos.xy - BakedData.xy) + BakedData.w, 0.0, 1.0);
  return vec4(vnxTerrainFog(c * vnxTerrainLight(n, worldPos), worldPos, rawZ), share);
}
}
pixel PSBaked {
  in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  out vec4 color : COLOR0;
  void main() { color = vnxBaked(worldPos, worldNormal, rawZ); }
}
// Beyond the draw range everything lies in the fog.
pixel PSBakedFar {
  in vec3 worldPos; in vec3 worldNormal; in float rawZ;
  out vec4 color : COLOR0;
  void main() { color = vec4(FogColor.rgb, 1.0); }
}

#define VNX_DEPTH ZEnable = true; ZFunc = LessEqual; ZWriteEnable = true; CullMode = None;
#define VNX_OVER ZEnable = true; ZFunc = LessEqual; ZWriteEnable = false; CullMode = None;
#define VNX_OPAQUE AlphaBlendEnable = false;
#define VNX_BLEND AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
#define VNX_FIRST VertexShader = VSGrid; PixelShader = PSFirst; VNX_DEPTH VNX_OPAQUE

technique Main {
  pass P0 { VNX_FIRST }
  pass P1 { VertexShader = VSGrid; PixelShader = PSLayer; VNX_OVER VNX_BLEND }
  pass P2 { VNX_FIRST }
  pass P3 { VNX_FIRST }
  pass P4 { VertexShader = VSGrid; PixelShader = PSClouds; VNX_OVER AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = SrcColor; }
  pass P5 { VertexShader = VSGrid; PixelShader = PSDebug; VNX_OVER VNX_BLEND }
  pass P6 { VNX_FIRST }
  pass P7 { VertexShader = VSCaster; PixelShader = PSCaster; ZEnable = true; ZFunc = LessEqual; ZWriteEnable = true; VNX_OPAQUE }
  pass P8 { VertexShader = VSPosition; PixelShader = PSBaked; VNX_DEPTH AlphaBlendEnable = true; }
  pass P9 { VertexShader = VSGrid; PixelShader = PSFirstN; VNX_DEPTH VNX_OPAQUE }
  pass P10 { VertexShader = VSGrid; PixelShader = PSLayerN; VNX_OVER VNX_BLEND }
  pass P11 { VNX_FIRST }
  pass P12 { VertexShader = VSGrid; PixelShader = PSVertical; VNX_OVER VNX_BLEND }
  pass P13 { VNX_FIRST }
  pass P14 { VertexShader = VSGrid; PixelShader = PSCloudsOffscreen; VNX_OVER AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = SrcColor; }
  pass P15 { VertexShader = VSPosition; PixelShader = PSBakedFar; VNX_DEPTH AlphaBlendEnable = false; }
  pass P16 { VertexShader = VSGrid; PixelShader = PSVerticalN; VNX_OVER VNX_BLEND }
  pass P17 { VertexShader = VSGrid; PixelShader = PSLayerSI; VNX_OVER VNX_BLEND }
  pass P18 { VertexShader = VSGrid; PixelShader = PSLayerSIN; VNX_OVER VNX_BLEND }
  pass P19 { VertexShader = VSGrid; PixelShader = PSFirstSI; VNX_DEPTH VNX_OPAQUE }
  pass P20 { VertexShader = VSGrid; PixelShader = PSFirstSIN; VNX_DEPTH VNX_OPAQUE }
  pass P21 { VertexShader = VSGrid; PixelShader = PSLayerT; VNX_OVER VNX_BLEND }
  pass P22 { VertexShader = VSGrid; PixelShader = PSLayerTN; VNX_OVER VNX_BLEND }
  // The merged passes leave alpha blending to the renderer, which switches it
  // per patch.
  pass P23 { VertexShader = VSMerged; PixelShader = PSBaked; VNX_DEPTH }
  pass P24 { VertexShader = VSMerged; PixelShader = PSBakedFar; VNX_DEPTH }
  pass P25 { VertexShader = VSGrid; PixelShader = PSIso; VNX_DEPTH VNX_OPAQUE }
}
