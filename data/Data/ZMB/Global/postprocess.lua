-- The demo's post-processing chain, one description per render path: the scene
-- goes into a half-size image, which comes back over the screen inside a dark
-- frame. Script numbers are integers: fractional sizes are written as text.
local function FrameChain(path)
  return {
    renderpath = path,
    fxfile = "VNX/PostFrame.fx",
    registers = {
      half = { size = "0.5", format = "a8r8g8b8" },
      frame = { texture = "Common/ui/system/ppframe.dds" },
    },
    stages = {
      { output = "half", inputs = { "#scene" } },
      { output = "#screen", inputs = { "half", "frame" } },
    },
  }
end

pp_effect = {
  FrameChain(""),
  FrameChain("GPU_DX9"),
  FrameChain("GPU_DX81"),
  FrameChain("GPU_DX7"),
}
