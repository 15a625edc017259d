-- The engine's base script of the demo: the root of the game classes.
Object = Object or {}
Object.__index = Object

-- The marker that reserves the spot a unit walks to: no script object of its
-- own; the destination lock finds it by its map flag efDestlock (0x800).
game = game or {}
game.g_Classes = game.g_Classes or {}
game.g_Classes.Destlock = game.g_Classes.Destlock or {
  class = "Destlock", __parents = {}, __ancestors = {}, __enumflags = 0x800, no_luaobject = 1,
}
