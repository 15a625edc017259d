-- The engine's base script of the demo: a small class system over
-- game.g_Classes, the Lua side of game objects (game.PlaceObject, DoneObject
-- and CopyObj) and the demo's classes. It ends by handing the classes to the
-- engine.

game = game or {}
local classes = {}
game.g_Classes = classes
-- The Lua tables of the objects that have one, by their Lua handle.
game.g_LuaObjRefs = game.g_LuaObjRefs or {}
game.nextLuaHandle = game.nextLuaHandle or 0

-- What every class answers through its metatable chain; the engine's object
-- methods (g_CObjectFuncs, each taking the object first) come last.
local Base = setmetatable({}, { __index = function(_, key) return g_CObjectFuncs and g_CObjectFuncs[key] end })
function Base:GetChildren()
  local children = {}
  for name, cls in pairs(classes) do
    for _, parent in ipairs(cls.__parents) do
      if parent == self.class then children[#children + 1] = name end
    end
  end
  return children
end
function Base:GetDescendents()
  local descendants = {}
  for name, cls in pairs(classes) do
    if rawget(cls.__ancestors, self.class) then descendants[name] = true end
  end
  return descendants
end

-- How a save keeps an object's table: its fields, and its engine object as
-- the index under which the save wrote it (the objects are written before the
-- scripts' state), which the load turns back into the restored object.
local function PersistObject(object)
  local fields = {}
  for k, v in pairs(object) do
    if k ~= "__cobject" then fields[k] = v end
  end
  local index = object.__cobject and GetObjectPersistHandle(object.__cobject) or -2
  local cls = getmetatable(object)
  return function()
    local restored = setmetatable(fields, cls)
    if index >= 0 then restored.__cobject = GetCObjectFromPersistHandle(index) end
    return restored
  end
end

-- A class of the name below its parents, with its class-level fields.
function DefineClass(name, parents, fields)
  local cls = fields or {}
  cls.class = name
  cls.__index = cls
  cls.__persist = PersistObject
  cls.__parents = parents
  cls.__ancestors = {}
  for _, parent in ipairs(parents) do
    cls.__ancestors[parent] = true
    for ancestor in pairs(classes[parent].__ancestors) do cls.__ancestors[ancestor] = true end
  end
  setmetatable(cls, { __index = parents[1] and classes[parents[1]] or Base })
  -- The engine reads a class's map flags from its own table: a class without
  -- its own takes its first parent's.
  if rawget(cls, "__enumflags") == nil and parents[1] then cls.__enumflags = classes[parents[1]].__enumflags end
  classes[name] = cls
  return cls
end

-- The engine asks for an object's Lua side when it is made; the table keeps
-- the engine object and is found again by its handle.
function game.PlaceObject(className, _, cobject)
  local cls = classes[className]
  if not cls then error("no class " .. tostring(className)) end
  game.nextLuaHandle = game.nextLuaHandle + 1
  local object = setmetatable({ __cobject = cobject }, cls)
  game.g_LuaObjRefs[game.nextLuaHandle] = object
  return object, game.nextLuaHandle
end

function game.DoneObject(object)
  for handle, o in pairs(game.g_LuaObjRefs) do
    if o == object then game.g_LuaObjRefs[handle] = nil end
  end
end

function game.CopyObj(destination, source)
  local d, s = game.g_LuaObjRefs[destination], game.g_LuaObjRefs[source]
  if not d or not s then return end
  for k, v in pairs(s) do
    if k ~= "__cobject" then d[k] = v end
  end
end

-- A restored game's table "game" comes back through here.
function ApplySavedGameTable(saved)
  for k, v in pairs(saved) do game[k] = v end
end

-- Mission scripts run inside "game" and see no globals: they fetch the
-- engine's libraries and functions by name (a save keeps this Lua function,
-- where it could not keep the C functions themselves).
function game.Global(name) return _G[name] end

-- Objects are drawn (efVisible 0x8), also in the water's reflection
-- (efVisibleInRefl 0x1000), unless a class says otherwise.
DefineClass("Object", {}, { __enumflags = 0x1008 })
DefineClass("Realm", { "Object" }, { no_luaobject = 1 })
-- Decoration without a Lua side; grass is a small object.
DefineClass("Tree", { "Object" }, { entity = "tree", no_luaobject = 1, ShadowBias = "foliage" })
DefineClass("Rock", { "Object" }, { entity = "rock", no_luaobject = 1 })
DefineClass("Grass", { "Object" }, { entity = "rock", no_luaobject = 1, small_obj = 1 })
-- Still static trees and rocks that become quads of the billboard atlas from
-- 60 m and 40 m on (fade distances in metres).
DefineClass("Pine", { "Object" }, { entity = "pine", no_luaobject = 1, use_billboards = 1,
  fade_distance_min = 60, fade_distance_max = 60 })
DefineClass("Boulder", { "Object" }, { entity = "boulder", no_luaobject = 1, use_billboards = 1,
  fade_distance_min = 40, fade_distance_max = 40 })
-- A cart, and the ribbon it leaves: a trail object hung on the cart's spot
-- "ribbon1" samples it and spot 1 ("ribbon2", its endpoint) 20 times.
DefineClass("Cart", { "Object" }, { entity = "cart" })
DefineClass("TrailObject", { "Object" })
DefineClass("CartTrail", { "TrailObject" }, { trail_length = 20, endpoint = 1,
  texture = "Common/ui/system/white.dds" })
-- A grass tuft is baked grass: the realm keeps tufts as packed instances of
-- its grass cells, drawn by the grass renderer.
DefineClass("GrassTuft", { "Object" }, { entity = "grasstuft", no_luaobject = 1, small_obj = 1, is_bakegrass = 1 })
-- A particle effect shown as a game object (game.PlaceParticles); no entity.
DefineClass("ParSystem", { "Object" }, {})
-- A house has a Lua side that keeps its residents.
DefineClass("House", { "Object" }, { entity = "house", residents = 0 })
-- A watchtower with a banner on its roof spot, and a lamp whose warm light
-- flickers once a second (its object is a point light: game flag 0x80000).
DefineClass("Watchtower", { "Object" }, { entity = "watchtower" })
DefineClass("Banner", { "Object" }, { entity = "banner" })
DefineClass("Lamp", { "Object" }, { entity = "lamp", __gameflags = 0x80000,
  radiusInner = 300, radiusOuter = 900, color0 = 0xFFC070, intensity0 = 150,
  color1 = 0xFF9040, intensity1 = 90, behavior = 2, time0 = 0, time1 = 1000 })
-- The marker that reserves the spot a unit walks to: no Lua side, hidden, and
-- found by the destination lock through its map flag efDestlock (0x800).
DefineClass("Destlock", { "Object" }, { no_luaobject = 1, __enumflags = 0x800 })
-- Markers drawn by code instead of meshes: the kind is the marker class an
-- object's class descends from, the look its properties (colours as signed
-- 32-bit ARGB, lengths in world units).
DefineClass("CodeRenderableObject", { "Object" })
DefineClass("Sphere", { "CodeRenderableObject" })
DefineClass("Text", { "CodeRenderableObject" })
DefineClass("AreaCylinder", { "CodeRenderableObject" })
-- A yellow range ring, a white ball over the well and a label over a house.
DefineClass("RangeRing", { "AreaCylinder" }, { color = -256, radius = 600 })
DefineClass("MarkerBall", { "Sphere" }, { color = -1, radius = 60 })
DefineClass("HouseLabel", { "Text" }, { text = "House", font = "DejaVu Sans, 14", color1 = -1, color2 = -16777216 })

game.ReloadStaticClasses()
