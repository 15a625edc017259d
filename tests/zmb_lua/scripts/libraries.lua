-- The libraries of the engine's state; arg[1] names a folder holding this file.
local folder = arg[1]
if not folder then error("usage: libraries.lua <folder of this script>") end
local failures = 0
local function check(cond, what)
  if not cond then
    failures = failures + 1
    print("FAIL " .. what)
  end
end

for _, name in ipairs({"coroutine", "table", "package", "string", "debug", "lfs"}) do
  check(type(_G[name]) == "table", name .. " is a table")
end
for _, name in ipairs({"print", "pcall", "require", "module", "setfenv", "loadstring", "tostring"}) do
  check(type(_G[name]) == "function", name .. " is a function")
end
check(math == nil, "no math")
check(type(string.format) == "function" and ("x"):rep(3) == "xxx", "string methods")
check(coroutine.resume(coroutine.create(function() end)), "coroutines")

-- lfs lists a folder.
local seen = {}
for entry in lfs.dir(folder) do seen[entry] = true end
check(seen["."] and seen[".."] and seen["libraries.lua"], "lfs.dir lists the folder")
check(lfs.attributes(folder .. "/libraries.lua", "mode") == "file", "lfs.attributes mode")
check(lfs.attributes(folder, "mode") == "directory", "lfs.attributes folder")
check(lfs.attributes(folder .. "/libraries.lua", "size") > 0, "lfs.attributes size")

-- LuaSocket's core waits in package.preload until a script requires it.
check(type(package.preload["socket.core"]) == "function", "socket.core preloaded")
check(package.loaded["socket.core"] == nil, "socket.core not loaded yet")
local socket = require "socket.core"
check(type(socket) == "table" and type(socket.tcp) == "function", "require socket.core")
check(package.loaded["socket.core"] == socket, "socket.core loaded")

-- A loopback round trip.
local server = socket.tcp()
check(server:bind("127.0.0.1", 0) == 1, "bind")
check(server:listen(1) == 1, "listen")
local ip, port = server:getsockname()
local client = socket.tcp()
client:settimeout(5)
server:settimeout(5)
check(client:connect(ip, port) == 1, "connect")
local peer = server:accept()
check(peer ~= nil, "accept")
if peer then
  peer:settimeout(5)
  check(client:send("hello\n") == 6, "send")
  check(peer:receive("*l") == "hello", "receive")
  peer:close()
end
client:close()
server:close()

if failures > 0 then error(failures .. " failure(s)") end
print("libraries: ok")
