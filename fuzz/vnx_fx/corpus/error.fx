// Stands in for every effect that cannot be built: flat magenta.
float4x4 WorldViewProjection;

vertex VS {
  in vec4 pos : POSITION;
  void main() { gl_Position = pos * WorldViewProjection; }
}

pixel PS {
  out vec4 color : COLOR0;
  void main() { color = vec4(1.0, 0.0, 1.0, 1.0); }
}

technique Main {
  pass P0 { VertexShader = VS; PixelShader = PS; ZEnable = true; ZWriteEnable = true; }
}
