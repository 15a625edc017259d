// Terrain decals. The 16-byte decal vertex: x and y (16-bit integers, world
// units from the decal's origin grid point), u and v (16-bit, x 8192), colour 0
// with the height's low byte in red and high byte in green (world units), the
// tangent's z in blue and the bitangent's z in alpha, colour 1 with the
// tangent's x and y in red and green and the bitangent's x and y in blue and
// alpha (each component c stored as (c + 1) x 127.5). World maps the world
// units to renderer units at the origin.
// The decal texture (DIFFUSEMAP) is cut by "ClipTexture", clamped at its edges,
// so that the margin around the rectangle (texture coordinates below 0 or above
// 1) shows nothing. Variant defines: RED, HFOG, STIPPLE; the others are
// accepted and change nothing.
#include "common.fh"

float4 HeightFogColor;
float4 HeightFogCoef;
texture ClipTexture;
sampler2D Clip = sampler_state { Texture = <ClipTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Clamp; AddressV = Clamp; };
#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                    AddressU = Clamp; AddressV = Clamp; };
#endif

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  in vec4 frame0 : COLOR0;
  in vec4 frame1 : COLOR1;
  out vec2 uv;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
    float height = floor(frame0.r * 255.0 + 0.5) + floor(frame0.g * 255.0 + 0.5) * 256.0;
    vec4 p = vec4(pos.x, pos.y, height, 1.0);
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    vec3 t = vec3(frame1.r, frame1.g, frame0.b) * 2.0 - 1.0;
    vec3 b = vec3(frame1.b, frame1.a, frame0.a) * 2.0 - 1.0;
    worldNormal = normalize(cross(t, b));
    uv = tex.xy / 8192.0;
  }
}

pixel PS {
  in vec2 uv;
  in vec3 worldNormal;
  in vec3 worldPos;
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = vec4(1.0);
#ifdef DIFFUSEMAP
    albedo = texture(Diffuse, vnxRemap(DiffuseRemap, clamp(uv, 0.0, 1.0)));
#endif
    albedo.a *= texture(Clip, uv).a;
    if (albedo.a < 0.004) discard;
    vec3 n = normalize(worldNormal);
    color = vec4(albedo.rgb * vnxSunLight(n), albedo.a);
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
  }
}

technique Main {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    ZEnable = true; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
}
