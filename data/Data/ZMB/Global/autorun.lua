-- The demo's global start-up script: the interface table the engine calls (the
-- loading screen, the console, the in-game interface and the ending screen), the
-- loading screen's Advance, the game's Advance and the per-frame hook.

UI = UI or {}

-- The demo steps and draws its particle effects (both are off by default).
SetVar("vnx.SimulateParticles", 1)
SetVar("vnx.RenderParticles", 1)

-- Game frames pass through the demo's post-processing chain: a dark frame
-- around the scene.
SetVar("vnx.EnablePostprocess", 1)
SetVar("vnx.Postprocess", "Data/ZMB/Global/postprocess.lua")

-- The ground is drawn with its type textures (off by default), lit by a white
-- sun 60 degrees high and a sky of 0x222222 (0.134 + sin 60 = 1), so that flat
-- ground shows its colours and the objects cast their shadows beside them.
SetVar("vnx.TerrainTexture", 1)
SetVar("vnx.SunColor", -1)
SetVar("vnx.SunHeightAngle", 60)
SetVar("vnx.SunWidthAngle", 30)
SetVar("vnx.SkyColor", -14540254)

-- The demo sky around the realm (made by tools/demoart: the side texture
-- "<name>.tga" and the lids' "<name>.top.tga").
SetVar("vnx.Skybox", "Common/sky/demo")
-- Its water: the surface "<name>.water.tga" goes with the sky; the river's
-- ripples are eight bump frames "Common/water/demo00.dds" to "demo07.dds".
SetVar("vnx.WaterFilename", "Common/water/demo")
SetVar("vnx.WaterAnimFrames", 8)

-- The sun's shadows: a shadow map of 1024 by 1024 texels, received by the
-- terrain too.
SetVar("vnx.ShadowmapSize", 1024)
SetVar("vnx.Shadowmap", 1)
SetVar("vnx.ShadowOnTerrain", 1)

-- Trails: 16 ribbons of up to 24 samples, one every 40 ms; far static
-- objects of the billboard classes drawn as quads of the billboard atlas.
SetVar("vnx.MaxTrails", 16)
SetVar("vnx.MaxTrailLength", 24)
SetVar("vnx.TrailSamplingTime", 40)
SetVar("vnx.ObjectBillboards", 1)
-- Grass near the camera (all off by default): 16 slots of 64 KB of vertices
-- and 16 KB of indices made at start, at most 64; the render objects filed in
-- the terrain's patches are handed to the frame; cells fade out between 60
-- and 90 metres and are hidden beyond.
SetVar("vnx.RenderGrass", 1)
SetVar("vnx.DefaultGrassSlots", 16)
SetVar("vnx.MaxGrassSlots", 64)
SetVar("vnx.GrassVertexBufferSize", 64)
SetVar("vnx.GrassIndexBufferSize", 16)
SetVar("vnx.MapRenderObjects", 1)
SetVar("vnx.GrassFadeRangeMin", 60)
SetVar("vnx.GrassFadeRangeMax", 90)
-- The demo's tufts are all packed, also on the steep ridge: a packed tuft may
-- stand up to 10 metres off its placed height and at any tilt.
SetVar("vnx.GrassHeightQuantizationLimit", 1000)
SetVar("vnx.GrassAxisQuantizationLimit", -1000)

-- The ground materials a designer paints, by type index, and the cloud shadow
-- drawn over them. The engine reads them once while it starts.
TerrainTextures = {
  terrains = {
    [0] = { name = "grass", texture = "Terrain/grass.png", diffuse = "Terrain/grass_d.png", tiles = 4 },
    [1] = { name = "sand", texture = "Terrain/sand.png", diffuse = "Terrain/sand_d.png", tiles = 6 },
    [2] = { name = "mud", texture = "Terrain/mud.png", diffuse = "Terrain/mud_d.png", tiles = 4 },
    [3] = { name = "rock", texture = "Terrain/rock.png", diffuse = "Terrain/rock_d.png", bump = "Terrain/rock_n.png",
            tiles = 2, vertical = 1 },
    [4] = { name = "meadow", texture = "Terrain/meadow.png", diffuse = "Terrain/meadow_d.png", tiles = 4, angle = 30 },
  },
  cloudsshadow = { texture = "Terrain/clouds.png", tiles = 2, speedX = 20, speedY = 10 },
}

-- Depth-bias sets of the sun's shadow map: "default" for every class that
-- names none, "terrain" for the ground, and one a class names by its
-- "ShadowBias" property. Fractions are written as text (numbers are integers).
ShadowBias = {
  default = { ssdb = "0.0005", sssb = "1.0", ssrb = "0.002", faces = "back" },
  terrain = { ssdb = "0.001", sssb = "0.75", ssrb = "0.01", faces = "front" },
  foliage = { ssdb = "0.002", sssb = "2.0", ssrb = "0.004", faces = "all" },
}

-- What the editor's type brush paints between two materials.
TransitionTerrains = {
  ["grass:sand"] = "meadow",
  ["grass:rock"] = "mud",
  ["sand:rock"] = "mud",
}

local console = { lines = {}, inited = false }

-- The loading screen shows the next tip with its link.
function UI.ShowLoadingScreen()
  UI.loading = true
  if tips then
    tips.InitTips()
    UI.tip, UI.tipLink = tips.GetNextTip()
  end
end
function UI.HideLoadingScreen() UI.loading = false end

function UI.DestroyConsole()
  console.lines = {}
  console.inited = false
end
function UI.ShowConsoleLog(developer)
  console.inited = true
  console.developer = developer
end
function UI.IsInited() return console.inited end
function UI.AddConsoleLog(text) table.insert(console.lines, text) end
function UI.GetConsoleLines() return console.lines end

-- The strategy camera's settings: heights, distances and radii in metres,
-- speeds in metres per second, zoom limits in thousandths.
vnx = vnx or {}
vnx.RTSCamera = {
  MinHeight = 20, MaxHeight = 75, HeightInertia = 4,
  MoveSpeedNormal = 40, MoveSpeedFast = 160, RotateSpeed = 3,
  LookatDist = 40, LowRotationRadius = 10, HighRotationRadius = 20,
  CameraYawRestore = 1, UpDownSpeed = 25, MinZoom = 700, MaxZoom = 1500,
}

-- A game that starts without a camera of its own (a new game; a loaded one
-- brings its camera back) plays with the strategy camera over the realm.
function UI.ShowInGameInterface(on)
  UI.inGame = on
  if on and not cameraRTS.IsActive() then
    cameraRTS.Activate()
    if point then cameraRTS.SetCamera(point(6400, 2400, 5000), point(6400, 6400, 0), 0) end
  end
end
function UI.IsShownInGameInterface() return UI.inGame end

-- The ending screen is shown once the game has been asked to quit; it stays
-- for a second of game time and then quits again.
function UI.ShowSplashEnding() UI.ending = true end

-- The demo has one language: a bracketed key "[[id][default text][context]]"
-- reads as its default text, any other text as itself.
function TranslateText(text)
  return string.match(text, "^%[%[[^%]]*%]%[(.-)%]") or text
end

-- Land units climb slopes of up to 30 degrees and wade through water up to
-- 50 deep; fixed when the first realm's pass layer is built.
SetVar("const.MaxPassableTerrainSlope", 30)
SetVar("const.MaxPassableWaterDepth", 50)

-- The real-time clock the engine hands to Advance: the loading screen's
-- milliseconds, then the session's script real time.
local realTime = 0
function Advance(time)
  realTime = time
  UI.loadingTime = time
end
function now() return realTime end

-- The game moves to each target time at once and says so through settime.
game = game or {}
function game.Advance(target, settime)
  if settime then settime(target) end
  game.time = target
  if UI.ending then
    UI.endingStart = UI.endingStart or target
    if target - UI.endingStart >= 1000 then quit() end
  end
end

terminal = terminal or {}
function terminal.OnRender() end
dofile("Data/ZMB/Global/ui.lua")

-- F9 shows the navigation mesh over the scene without the terrain, and hides
-- it again; the first press generates the current realm's mesh.
keybindings = keybindings or {}
local navMeshGenerated = false
local navMeshShown = false
keybindings["+F9"] = function()
  if not navMeshGenerated then
    nav.GenerateRealmMeshes()
    nav.RestoreRealmBaseMeshes()
    navMeshGenerated = true
  end
  navMeshShown = not navMeshShown
  pf.SetDebugDrawMode("Enabled", navMeshShown)
  pf.SetDebugDrawMode("Passable", navMeshShown)
end
