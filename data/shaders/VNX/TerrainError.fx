// Stands in for a terrain variant that cannot be built: every pass index the
// terrain renderer uses draws the ground in one flat colour (passes 23 and 24
// take the merged patches' vertices).
float4x4 WorldViewProjection;

glsl {
float vnxWordHeight(vec4 word) {
  return (floor(word.b * 255.0 + 0.5) * 256.0 + floor(word.a * 255.0 + 0.5)) / 255.0;
}
}

vertex VS {
  in vec4 pos : POSITION;
  in vec4 word : COLOR0;
  void main() { gl_Position = vec4(pos.xy, vnxWordHeight(word), 1.0) * WorldViewProjection; }
}

vertex VSMerged {
  in vec4 pos : POSITION;
  void main() { gl_Position = vec4(pos.xyz, 1.0) * WorldViewProjection; }
}

pixel PS {
  out vec4 color : COLOR0;
  void main() { color = vec4(1.0, 0.0, 1.0, 1.0); }
}

#define VNX_FLAT { VertexShader = VS; PixelShader = PS; ZEnable = true; ZWriteEnable = true; AlphaBlendEnable = false; CullMode = None; }
#define VNX_FLAT_MERGED { VertexShader = VSMerged; PixelShader = PS; ZEnable = true; ZWriteEnable = true; CullMode = None; }

technique Main {
  pass P0 VNX_FLAT pass P1 VNX_FLAT pass P2 VNX_FLAT pass P3 VNX_FLAT pass P4 VNX_FLAT pass P5 VNX_FLAT
  pass P6 VNX_FLAT pass P7 VNX_FLAT pass P8 VNX_FLAT pass P9 VNX_FLAT pass P10 VNX_FLAT pass P11 VNX_FLAT
  pass P12 VNX_FLAT pass P13 VNX_FLAT pass P14 VNX_FLAT pass P15 VNX_FLAT pass P16 VNX_FLAT
  pass P17 VNX_FLAT pass P18 VNX_FLAT pass P19 VNX_FLAT pass P20 VNX_FLAT pass P21 VNX_FLAT
  pass P22 VNX_FLAT pass P23 VNX_FLAT_MERGED pass P24 VNX_FLAT_MERGED pass P25 VNX_FLAT
}
