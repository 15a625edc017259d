// Immediate-mode primitives. The key's defines say what each vertex carries
// (NORMAL, PSIZE, DIFFUSE, TEX0) and where colour and alpha come from
// (CLR_TEX or CLR_DIFF, ALPHA_TEX or ALPHA_DIFF; neither: white and opaque).
// The depth test, depth write and blending are switched through ZFunc,
// ZWriteEnable and AlphaBlendEnable.
// PSIZE is also the point-size semantic: keep the switch under another name.
#ifdef PSIZE
#undef PSIZE
#define GR_PSIZE 1
#endif

float4x4 WorldViewProjection;
texture DiffuseMap;
int ZFunc = 4;
int ZWriteEnable = 1;
int AlphaBlendEnable = 0;

sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear;
                                    MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertex VS {
  in vec4 pos : POSITION;
#ifdef GR_PSIZE
  in float psize : PSIZE;
#endif
#ifdef DIFFUSE
  in vec4 diffuse : COLOR0;
#endif
#ifdef TEX0
  in vec2 uv0 : TEXCOORD0;
#endif
  out vec4 vColor;
  out vec2 vUv;
  void main() {
    gl_Position = vec4(pos.xyz, 1.0) * WorldViewProjection;
#ifdef GR_PSIZE
    gl_PointSize = psize;
#endif
#ifdef DIFFUSE
    vColor = diffuse;
#else
    vColor = vec4(1.0);
#endif
#ifdef TEX0
    vUv = uv0;
#else
    vUv = vec2(0.0);
#endif
  }
}

pixel PS {
  in vec4 vColor;
  in vec2 vUv;
  out vec4 color : COLOR0;
  void main() {
    vec4 result = vec4(1.0);
#if defined(CLR_TEX) || defined(ALPHA_TEX)
    vec4 texel = texture(Diffuse, vUv);
#endif
#ifdef CLR_TEX
    result.rgb = texel.rgb;
#endif
#ifdef CLR_DIFF
    result.rgb = vColor.rgb;
#endif
#ifdef ALPHA_TEX
    result.a = texel.a;
#endif
#ifdef ALPHA_DIFF
    result.a = vColor.a;
#endif
    color = result;
  }
}

technique Main {
  pass P0 {
    VertexShader = VS; PixelShader = PS;
    ZEnable = true; ZFunc = <ZFunc>; ZWriteEnable = <ZWriteEnable>;
    AlphaBlendEnable = <AlphaBlendEnable>; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    CullMode = None;
  }
}
