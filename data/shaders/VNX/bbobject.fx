// Far objects as camera-facing quads from the billboard atlas. A vertex holds,
// in world units, the object's centre relative to its block ("PatchOffset"
// gives the block's corner), the corner's vertical offset and its horizontal
// offset along the camera's sideways axis (positive: the left edge), the
// squared minimum fade distance / 1024, the atlas coordinates of view 0 of
// the class's slot (8192 = the whole atlas side), the cosine and sine of the
// object's facing angle shifted by 22.5 degrees (x 8192) and the colour
// modifier (0x80 = unchanged). The view the camera sees chooses the cell (256
// atlas units apart); the quad fades in beyond the fade distance (renderer
// units, as the culling reads the class's fade distances) scaled by
// "DistanceModifier".
#include "common.fh"

float4 PatchOffset = { 0, 0, 0, 0 };
float DistanceModifier = 1024;
texture Tex;
texture Nmap;
sampler2D Atlas = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalAtlas = sampler_state { Texture = <Nmap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                        AddressU = Clamp; AddressV = Clamp; };

vertex VS {
  in vec4 pos : POSITION;
  in vec4 tex : TEXCOORD0;
  in vec4 colour : COLOR0;
  in vec4 offset : TEXCOORD1;
  out vec2 uv;
  out vec4 tint;
  out float fade;
  out float eyeDistance;
  void main() {
    vec3 centre = PatchOffset.xyz + pos.xyz;
    vec3 eye = EyePosWorld.xyz * 100.0;
    vec2 toObject = centre.xy - eye.xy;
    float len = max(length(toObject), 0.001);
    vec2 d = toObject / len;
    vec3 side = vec3(-d.y, d.x, 0.0);
    vec3 world = centre + offset.xyz + side * offset.w;
    gl_Position = vec4(world * 0.01, 1.0) * WorldViewProjection;
    // The view whose direction is nearest to the camera's, in the object's frame.
    float angle = atan(d.x, d.y) + atan(tex.w, tex.z);
    float view = mod(floor(angle / 0.7853982), 8.0);
    uv = vec2(tex.x + view * 256.0, tex.y) / 8192.0;
    tint = vec4(colour.rgb * 2.0, 1.0);
    // Fade distances are in renderer units, as the culling reads them.
    vec3 e = (centre - eye) * 0.01;
    float d2 = dot(e, e);
    float limit = pos.w * DistanceModifier;
    fade = clamp((d2 - limit) / max(limit * 0.44, 1.0), 0.0, 1.0);
    eyeDistance = sqrt(d2);
  }
}

pixel PS {
  in vec2 uv;
  in vec4 tint;
  in float fade;
  in float eyeDistance;
  out vec4 color : COLOR0;
  void main() {
    vec4 c = texture(Atlas, uv);
    if (c.a < 0.5 || fade <= 0.0) discard;
    vec3 n = texture(NormalAtlas, uv).xyz * 2.0 - 1.0;
    // The atlas is lit from above; the normal map only softens the sides.
    float shade = 0.85 + 0.15 * clamp(n.z, -1.0, 1.0);
    vec3 rgb = c.rgb * tint.rgb * shade;
    rgb = mix(rgb, FogColor.rgb, vnxFog(eyeDistance));
    color = vec4(rgb, fade);
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZWriteEnable = true; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
  }
}
