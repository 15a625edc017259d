// The water surface: one technique whose passes the terrain renderer picks by
// index.
//   0   offscreen (the minimap): plain water, no textures
//   1   one surface texture
//   2   two surface textures, the old one weighted by WaterBlendFactor
//   3   the engine's reflection with the surface texture as highlight
//   4   reflection and refraction
// On GPU_DX81 passes 1 and 2 take the surface textures from WaterRefl and
// WaterRefl2, elsewhere from WaterEnv and WaterEnv2.
//
// The patch comes as the shared 17 by 17 grid (stream 0) with its water words
// beside it (stream 1, one colour: alpha the low byte of the water height, blue
// its high byte, red and green the low and high bytes of the shore depth in
// world units). The world matrix scales z by 2.55, so a height h in world
// units enters as h / 255 and ends as h / 100 render units.
//
// Variant define: INSHADOWRANGE (accepted; the water takes no shadow here).
#include "common.fh"

texture WaterBump;
texture WaterRefl;
texture WaterRefl2;
texture WaterRefr;
texture WaterSpec;
texture WaterEnv;
texture WaterEnv2;
float WaterBlendFactor = 0;
// The camera's projection offset in x and y.
float4 BullOffset = { 0, 0, 0, 0 };

sampler2D Bump = sampler_state { Texture = <WaterBump>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                 AddressU = Wrap; AddressV = Wrap; };
sampler2D Refl = sampler_state { Texture = <WaterRefl>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Clamp; AddressV = Clamp; };
sampler2D Refl2 = sampler_state { Texture = <WaterRefl2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                  AddressU = Wrap; AddressV = Wrap; };
sampler2D Refr = sampler_state { Texture = <WaterRefr>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Clamp; AddressV = Clamp; };
sampler2D Spec = sampler_state { Texture = <WaterSpec>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                 AddressU = Wrap; AddressV = Wrap; };
sampler2D Env = sampler_state { Texture = <WaterEnv>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                AddressU = Wrap; AddressV = Wrap; };
sampler2D Env2 = sampler_state { Texture = <WaterEnv2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                 AddressU = Wrap; AddressV = Wrap; };

glsl {
float vnxByte(float c) { return floor(c * 255.0 + 0.5); }
// Shallow water lets the ground show through; from 2 m on it is opaque.
float vnxWaterAlpha(float depth) { return clamp(0.55 + depth / 400.0, 0.55, 1.0); }
}

vertex VS {
  in vec4 pos : POSITION;
  in vec2 mapShare : TEXCOORD0;
  in vec4 word : COLOR0;
  out vec2 surfaceUV;
  out vec2 bumpUV;
  out vec3 worldPos;
  out vec4 clipPos;
  out float depth;
  invariant gl_Position;
  void main() {
    vec4 p = vec4(pos.xy, (vnxByte(word.b) * 256.0 + vnxByte(word.a)) / 255.0, 1.0);
    gl_Position = p * WorldViewProjection;
    clipPos = gl_Position;
    worldPos = (p * World).xyz;
    surfaceUV = worldPos.xy / 16.0;
    bumpUV = worldPos.xy / 8.0;
    depth = vnxByte(word.g) * 256.0 + vnxByte(word.r);
  }
}

glsl {
// The bump texel as a small shift of the texture coordinates.
vec2 vnxRipple(vec2 uv) { return (texture(Bump, uv).rg * 2.0 - 1.0) * 0.02; }
vec4 vnxFogged(vec3 c, float depth, vec3 worldPos) {
  return vec4(mix(c, FogColor.rgb, vnxFog(length(EyePosWorld.xyz - worldPos))), vnxWaterAlpha(depth));
}
// The screen position of the pixel in 0..1, without the camera's offset.
vec2 vnxScreenUV(vec4 clipPos) { return (clipPos.xy / clipPos.w - BullOffset.xy) * 0.5 + 0.5; }
}

pixel PSOffscreen {
  in vec2 surfaceUV; in vec2 bumpUV; in vec3 worldPos; in vec4 clipPos; in float depth;
  out vec4 color : COLOR0;
  void main() { color = vec4(0.16, 0.33, 0.5, vnxWaterAlpha(depth)); }
}

pixel PSOne {
  in vec2 surfaceUV; in vec2 bumpUV; in vec3 worldPos; in vec4 clipPos; in float depth;
  out vec4 color : COLOR0;
  void main() {
    vec2 uv = surfaceUV + vnxRipple(bumpUV);
#ifdef GPU_DX81
    vec3 c = texture(Refl, uv).rgb;
#else
    vec3 c = texture(Env, uv).rgb;
#endif
    color = vnxFogged(c, depth, worldPos);
  }
}

pixel PSFaded {
  in vec2 surfaceUV; in vec2 bumpUV; in vec3 worldPos; in vec4 clipPos; in float depth;
  out vec4 color : COLOR0;
  void main() {
    vec2 uv = surfaceUV + vnxRipple(bumpUV);
#ifdef GPU_DX81
    vec3 c = mix(texture(Refl, uv).rgb, texture(Refl2, uv).rgb, WaterBlendFactor);
#else
    vec3 c = mix(texture(Env, uv).rgb, texture(Env2, uv).rgb, WaterBlendFactor);
#endif
    color = vnxFogged(c, depth, worldPos);
  }
}

pixel PSReflection {
  in vec2 surfaceUV; in vec2 bumpUV; in vec3 worldPos; in vec4 clipPos; in float depth;
  out vec4 color : COLOR0;
  void main() {
    vec2 ripple = vnxRipple(bumpUV);
    vec3 reflected = texture(Refl, vnxScreenUV(clipPos) + ripple).rgb;
    vec3 c = mix(reflected, texture(Spec, surfaceUV + ripple).rgb, 0.35);
    color = vnxFogged(c, depth, worldPos);
  }
}

pixel PSRefraction {
  in vec2 surfaceUV; in vec2 bumpUV; in vec3 worldPos; in vec4 clipPos; in float depth;
  out vec4 color : COLOR0;
  void main() {
    vec2 ripple = vnxRipple(bumpUV);
    vec2 screen = vnxScreenUV(clipPos);
    vec3 reflected = mix(texture(Refl, screen + ripple).rgb, texture(Spec, surfaceUV + ripple).rgb, 0.35);
    vec3 below = texture(Refr, screen + ripple * 0.5).rgb;
    // Deep water shows its reflection, shallow water what lies below.
    vec3 c = mix(below, reflected, clamp(depth / 300.0, 0.3, 0.9));
    color = vec4(mix(c, FogColor.rgb, vnxFog(length(EyePosWorld.xyz - worldPos))), 1.0);
  }
}

#define VNX_WATER VertexShader = VS; ZEnable = true; ZFunc = LessEqual; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;

technique Main {
  pass P0 { PixelShader = PSOffscreen; VNX_WATER }
  pass P1 { PixelShader = PSOne; VNX_WATER }
  pass P2 { PixelShader = PSFaded; VNX_WATER }
  pass P3 { PixelShader = PSReflection; VNX_WATER }
  pass P4 { PixelShader = PSRefraction; VNX_WATER }
}
