// The billboard atlas generator's effect: draws a class's mesh into one atlas
// cell, seen from the side along the view's y axis (orthographic; the
// projection maps view x to -screen x, view z to screen y and view y to
// depth). "GenerateNMap" 0 writes the lit colour, 1 the view-space normal
// (x, y, z mapped to 0..1); the alpha is 1 wherever the mesh covers the cell,
// over the generator's clear to grey with alpha 0. "TangentSpace" and
// "Granny" say whether the material has a normal map and whether the mesh is
// a model mesh.
#include "common.fh"

float TangentSpace = 0;
float Granny = 0;
float GenerateNMap = 0;
float4 UnpackCoef = { 0, 0, 0, 1 };
float4 ColorModifier = { 1, 1, 1, 1 };
float Opacity = 1;
float4x4 View;
texture DiffuseMap;
float4 DiffuseRemap = { 0, 0, 1, 1 };
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

vertex VS {
  // The static mesh form: 16-bit positions x 300, the normal packed in a
  // colour, texture coordinates x 5000. A model mesh ("Granny" 1): positions
  // unpacked by "UnpackCoef", texture coordinates x 4000, the normal in colour
  // bytes as (c + 1) x 127.
  in vec4 pos : POSITION;
  in vec4 packedNormal : COLOR0;
  in vec4 tex : TEXCOORD0;
  out vec2 uv0;
  out vec3 worldNormal;
  out vec3 viewNormal;
  void main() {
    vec4 p;
    vec3 n;
    if (Granny > 0.5) {
      p = vec4(pos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
      n = packedNormal.rgb * (255.0 / 127.0) - 1.0;
      uv0 = tex.xy / 4000.0;
    } else {
      p = vec4(pos.xyz / 300.0, 1.0);
      n = packedNormal.rgb * 2.0 - 1.0;
      uv0 = tex.xy / 5000.0;
    }
    gl_Position = p * WorldViewProjection;
    worldNormal = normalize((vec4(n, 0.0) * World).xyz);
    viewNormal = normalize((vec4(worldNormal, 0.0) * View).xyz);
  }
}

pixel PS {
  in vec2 uv0;
  in vec3 worldNormal;
  in vec3 viewNormal;
  out vec4 color : COLOR0;
  void main() {
    vec4 albedo = texture(Diffuse, vnxRemap(DiffuseRemap, uv0));
    if (GenerateNMap > 0.5) {
      color = vec4(normalize(viewNormal) * 0.5 + 0.5, 1.0);
    } else {
      vec3 light = vnxSunLight(normalize(worldNormal));
      color = vec4(albedo.rgb * ColorModifier.rgb * light, 1.0);
    }
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZWriteEnable = true; CullMode = None;
    AlphaBlendEnable = false;
  }
}
