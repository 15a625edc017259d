// Vertex-animated meshes: each vertex carries a frame and the frame after it
// (positions x 300, normals packed in colours) with its texture coordinates
// (x 5000); "TweenFactor" (1 - t, t, 0, 0) blends the two. Material defines:
// DIFFUSEMAP. Variant defines other than RED are accepted and change nothing.
#include "VNX/common.fh"

float4 TweenFactor = { 1, 0, 0, 0 };

#ifdef DIFFUSEMAP
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
#endif

vertex VS {
  in vec4 current : POSITION0;
  in vec4 next : POSITION1;
  in vec4 currentNormal : COLOR0;
  in vec4 nextNormal : COLOR1;
  in vec4 tex : TEXCOORD0;
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 worldPos;
  void main() {
    vec4 p = vec4((current.xyz * TweenFactor.x + next.xyz * TweenFactor.y) / 300.0, 1.0);
    vec3 n = (currentNormal.rgb * TweenFactor.x + nextNormal.rgb * TweenFactor.y) * 2.0 - 1.0;
    gl_Position = p * WorldViewProjection;
    worldPos = (p * World).xyz;
    worldNormal = normalize((vec4(n, 0.0) * World).xyz);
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
