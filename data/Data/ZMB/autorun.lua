-- The engine's base script of the demo: the root of the game classes.
Object = Object or {}
Object.__index = Object
