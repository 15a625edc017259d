-- Fails on purpose: luarun must exit non-zero.
local function inner() error("failing on purpose") end
inner()
