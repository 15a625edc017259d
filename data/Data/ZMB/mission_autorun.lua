-- Runs when a demo realm starts, inside the table "game" (its globals are the
-- game's fields): the same village in either realm, a few houses among trees,
-- rocks and grass.
PlaceAndInit2("House", 5200, 3400, nil, 0)
local firstHouse = g_LuaObjRefs[nextLuaHandle]
PlaceAndInit2("House", 3400, 4600, nil, 90)
PlaceAndInit2("House", 8600, 9400, nil, 180, 120)

for i = 0, 15 do
  local x = 1000 + (i % 4) * 700 + (i * 137) % 300
  local y = 8800 + (i - i % 4) / 4 * 650 + (i * 71) % 200
  PlaceAndInit2("Tree", x, y, nil, (i * 47) % 360, 80 + (i * 13) % 40)
end
for i = 0, 7 do
  PlaceAndInit2("Rock", 9800 + (i % 4) * 500, 2000 + (i - i % 4) / 4 * 900, nil, i * 45)
end
for i = 0, 9 do
  PlaceAndInit2("Grass", 6000 + (i % 5) * 300, 10500 + (i - i % 5) / 5 * 300)
end
-- A grove of pines and a few boulders at the far edge, drawn as billboards
-- from afar.
for i = 0, 23 do
  local x = 1500 + (i % 8) * 1250 + (i * 173) % 400
  local y = 10800 + (i - i % 8) / 8 * 600 + (i * 89) % 250
  PlaceAndInit2("Pine", x, y, nil, (i * 61) % 360)
end
for i = 0, 3 do
  PlaceAndInit2("Boulder", 2600 + i * 2400, 10200, nil, i * 70)
end
-- A cart on its way across the meadow, leaving a ribbon.
PlaceAndInit2("Cart", 2000, 6600, nil, 0)
local cart = g_LuaObjRefs[nextLuaHandle]
PlaceAndInit2("CartTrail", 2000, 6600)
local ribbon = g_LuaObjRefs[nextLuaHandle]
if cart and ribbon then
  cart:Attach(ribbon, 0)
  cart:SetPos(Global("point")(11000, 6600), 30000)
end
-- A meadow of grass tufts around the village's middle, kept off the houses,
-- the watchtower and the lamp, packed into the realm's grass cells.
local clear = { { 5200, 3400 }, { 3400, 4600 }, { 6400, 5200 }, { 6900, 5000 } }
for i = 0, 1119 do
  local x = 1600 + (i % 35) * 190 + (i * 53) % 90
  local y = 1200 + (i - i % 35) / 35 * 140 + (i * 29) % 70
  local free = true
  for k = 1, 4 do
    local dx, dy = x - clear[k][1], y - clear[k][2]
    if dx * dx + dy * dy < 450 * 450 then free = false end
  end
  if free then PlaceAndInit2("GrassTuft", x, y, nil, (i * 67) % 360, 120 + (i * 31) % 80) end
end
local terrainLib = Global("terrain")
if terrainLib and terrainLib.PackGrass then terrainLib.PackGrass() end

-- Markers drawn by code: a range ring around the first house, a ball beside
-- it and a label over the second house.
PlaceAndInit2("RangeRing", 5200, 3400)
PlaceAndInit2("MarkerBall", 5900, 3400)
PlaceAndInit2("HouseLabel", 3400, 4600)

-- Smoke from the first house's chimney and a spray of sparks at its door (the
-- idle state's spots sort by name: "chimney" is its first, "door" its second).
local smoke = PlaceParticles("Particles/smoke")
local sparks = PlaceParticles("Particles/sparks.par.xml")
if firstHouse then
  if smoke then firstHouse:Attach(smoke, 0) end
  if sparks then firstHouse:Attach(sparks, 1) end
end

-- A watchtower flying a banner from its roof, and a lamp beside it.
PlaceAndInit2("Watchtower", 6400, 5200, nil, 30)
local tower = g_LuaObjRefs[nextLuaHandle]
PlaceAndInit2("Banner", 6400, 5200)
local banner = g_LuaObjRefs[nextLuaHandle]
if tower and banner then tower:Attach(banner, 0) end
PlaceAndInit2("Lamp", 6900, 5000)

-- A walk past the first house, whose walls block the straight line.
local pf, point, print = Global("pf"), Global("point"), Global("print")
local route, partial = pf.GetPath(point(4200, 3400), 120, 500, 30, 0, point(6200, 3400))
if route then
  print(("demo route: %d points, partial %s"):format(#route, partial and "true" or "false"))
end

missionStarted = (missionStarted or 0) + 1
