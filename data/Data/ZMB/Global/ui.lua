-- The demo's interface: a framed panel in the lower left with a shadowed title, a
-- line of text and a solid bar, the minimap in a frame in the upper left, and
-- the demo video in the upper right while it plays (the key V starts and stops it). The renderer calls RenderUIL whenever
-- the interface is rebuilt; the interface is rebuilt at start, whenever the
-- screen size changes and when the video starts or stops.

local titleFont = "DejaVu Sans, 24"
local textFont = "DejaVu Sans, 16"

-- Videos come from the operating system's files: the name is relative to the
-- working folder, the data tree.
local demoVideoFile = "Videos/demo.webm"
local demoVideo

keybindings = keybindings or {}
keybindings["+v"] = function()
  if demoVideo then
    demoVideo:Pause(true)
    demoVideo = nil
  else
    demoVideo = UIL.OpenBink(demoVideoFile)
  end
  UIL.Invalidate()
end

-- The panel: a nine-slice image whose corners keep their size while its edges
-- and centre stretch.
local panelImage = "Common/ui/panel.png"

function RenderUIL()
  -- The panel, then its title with a shadow, a line and a bar.
  UIL.DrawFrame(panelImage, box(40, 560, 400, 690), UIL.GetCenterRectangle(panelImage), true, false)
  -- The title's box has no width (natural widths); its height is the text's
  -- and two more, so that the text and its shadow (2 pixels lower) keep their size.
  local title = UIL.MeasureText("Vostrel", titleFont)
  UIL.StretchTextShadow("Vostrel", box(56, 568, 56, 570 + title:maxy()), titleFont, -1, -16777216, 2, point(1, 1))
  UIL.DrawText("A settlement is founded here.", point(56, 616), textFont, -2039584)  -- 0xFFE0E0E0
  UIL.DrawSolidRect(box(56, 658, 384, 670), -13598528)  -- 0xFF3080C0
  -- The minimap in the upper left, on a dark frame two pixels wide.
  UIL.DrawSolidRect(box(18, 18, 222, 222), -16777216)  -- 0xFF000000
  UIL.DrawMinimap(box(20, 20, 220, 220))
  if demoVideo then
    local size = UIL.GetScreenSize()
    local right = size:maxx() - 20
    demoVideo:Draw(box(right - 320, 20, right, 260))
  end
end

local lastWidth, lastHeight
local previousOnRender = terminal and terminal.OnRender
terminal = terminal or {}
function terminal.OnRender(...)
  -- The demo's keys work once the game has its key bindings.
  if game and game.AreKeybindingsActive and not game.AreKeybindingsActive() then game.KeybindingsActivate(true) end
  local size = UIL.GetScreenSize()
  local w, h = size:maxx(), size:maxy()
  if w ~= lastWidth or h ~= lastHeight then
    lastWidth, lastHeight = w, h
    UIL.Invalidate()
  end
  if previousOnRender then return previousOnRender(...) end
end

UIL.Invalidate()
