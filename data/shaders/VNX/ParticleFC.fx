// Camera-facing particle quads. Each vertex carries the particle's previous and
// current position (quantised; "World" of the render parameter block undoes the
// quantisation, "WorldView" adds the view), its size times the cosine and sine
// of its angle in both states (x 200), its texture cell corner (5000 = 1.0), its
// colour, its previous alpha and its corner code. The quad is spanned in view
// space around the position blended by "TweenFactor".
// Defines: NORMALMAP (the map's normal lit by the sun and sky), VIEWDEPENDENTOPACITY
// (a camera-facing quad always faces the viewer: no change).
#include "common.fh"

float TweenFactor = 1;
float4x4 WorldView;
float4x4 Projection;
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                    AddressU = Clamp; AddressV = Clamp; };
#ifdef NORMALMAP
texture NormalMap;
float4 NormalRemap = { 0, 0, 1, 1 };
sampler2D Normal = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                   AddressU = Clamp; AddressV = Clamp; };
#endif

vertex VS {
  in vec4 pos0 : POSITION0;
  in vec4 pos1 : POSITION1;
  in vec4 colour : COLOR0;
  in vec4 tex : TEXCOORD0;
  in vec4 extra : COLOR1;
  out vec2 uv;
  out vec4 tint;
  out float viewDepth;
  void main() {
    float t = TweenFactor;
    vec4 p = vec4(mix(pos0.xyz, pos1.xyz, t), 1.0) * WorldView;
    // size x cos and size x sin of the angle, blended between the two states.
    vec2 cs = mix(vec2(pos0.w, pos1.w), tex.zw, t) / 200.0;
    vec2 corner = extra.rg - 0.5;
    p.xy += vec2(corner.x * cs.x - corner.y * cs.y, corner.x * cs.y + corner.y * cs.x);
    gl_Position = p * Projection;
    viewDepth = p.z;
    uv = vnxRemap(DiffuseRemap, tex.xy / 5000.0);
    tint = vec4(colour.rgb, mix(extra.a, colour.a, t));
  }
}

pixel PS {
  in vec2 uv;
  in vec4 tint;
  in float viewDepth;
  out vec4 color : COLOR0;
  void main() {
    vec4 c = texture(Diffuse, uv) * tint;
#ifdef NORMALMAP
    vec3 n = texture(Normal, vnxRemap(NormalRemap, uv)).xyz * 2.0 - 1.0;
    // The quad faces the viewer: its normal map's z points at the camera; the
    // sun lights it by its height above the horizon.
    float sun = max(-SunDirWorld.z, 0.0) * max(n.z, 0.0) + 0.5 * max(n.y, 0.0) * (1.0 - max(-SunDirWorld.z, 0.0));
    c.rgb *= SkyColor.rgb + SunColor.rgb * sun;
#endif
    c.rgb = mix(c.rgb, FogColor.rgb, vnxFog(viewDepth));
    color = c;
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One;
  }
}
