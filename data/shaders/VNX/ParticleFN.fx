// Oriented particle quads. Each vertex carries its corner at the previous and
// at the current particle state (quantised; "WorldViewProjection" includes the
// matrix that undoes the quantisation), its texture cell corner (5000 = 1.0),
// its current colour, its previous alpha and the previous facing axis packed
// as a colour. The corner is blended by "TweenFactor".
// Defines: NORMALMAP (the map's normal lit by the sun and sky around the quad's
// axis), VIEWDEPENDENTOPACITY (a quad seen edge-on fades out).
#include "common.fh"

float TweenFactor = 1;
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
  in vec4 packedAxis : COLOR1;
  out vec2 uv;
  out vec4 tint;
  out float viewDepth;
  out vec3 axis;
  void main() {
    float t = TweenFactor;
    gl_Position = vec4(mix(pos0.xyz, pos1.xyz, t), 1.0) * WorldViewProjection;
    viewDepth = gl_Position.w;
    uv = vnxRemap(DiffuseRemap, tex.xy / 5000.0);
    tint = vec4(colour.rgb, mix(tex.w / 255.0, colour.a, t));
    // The colour's channels arrive as red = x, green = y, blue = z.
    axis = packedAxis.rgb * 2.0 - 1.0;
#ifdef VIEWDEPENDENTOPACITY
    // The axis and the ray to the corner in clip space (x, y, w): a quad seen
    // edge-on keeps little of its opacity.
    vec4 a = vec4(axis, 0.0) * WorldViewProjection;
    vec3 ray = normalize(vec3(gl_Position.xy, gl_Position.w));
    vec3 dir = vec3(a.xy, a.w);
    tint.a *= length(dir) > 0.0 ? abs(dot(normalize(dir), ray)) : 1.0;
#endif
  }
}

pixel PS {
  in vec2 uv;
  in vec4 tint;
  in float viewDepth;
  in vec3 axis;
  out vec4 color : COLOR0;
  void main() {
    vec4 c = texture(Diffuse, uv) * tint;
#ifdef NORMALMAP
    vec3 n = texture(Normal, vnxRemap(NormalRemap, uv)).xyz * 2.0 - 1.0;
    float facing = abs(dot(normalize(axis + vec3(0.0, 0.0, 1e-4)), -SunDirWorld.xyz));
    c.rgb *= SkyColor.rgb + SunColor.rgb * facing * max(n.z, 0.0);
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
