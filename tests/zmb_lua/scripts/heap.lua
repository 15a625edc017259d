-- The script heap is as large as [Engine] LuaMemory says (given here as
-- luarun --lua-memory=N, with N repeated as the first argument), and no larger.
local mib = tonumber(arg[1])
if not mib then error("usage: heap.lua <MiB>") end

-- A block larger than the heap cannot exist: Lua's memory error, caught by pcall.
local ok, err = pcall(string.rep, "x", (mib + 1) * 1048576)
if ok then error("a string larger than the heap was built") end
if err ~= "not enough memory" then error("unexpected error: " .. tostring(err)) end

-- A quarter of the heap fits, also right after the failure (once the failed
-- attempt's buffers are collected: Lua 5.1 does not collect when an allocation
-- fails). It is built from 64 KiB strings: string.rep of one quarter-sized
-- string needs about three times its size in one free range, which depends
-- on where the libraries' own objects happen to lie in the pool.
collectgarbage()
local quarter, bytes = {}, 0
for i = 1, mib * 4 do
  quarter[i] = string.rep("y", 65535) .. (i % 10)
  bytes = bytes + #quarter[i]
end
if bytes ~= mib * 262144 then error("wrong length") end
quarter = nil
collectgarbage()

-- The byte count stays within the heap while filling it with small tables.
local t, ok2 = {}, true
ok2 = pcall(function()
  for i = 1, 100000000 do t[i] = {i} end
end)
if ok2 then error("the heap never ran out") end
local kb = collectgarbage("count")
if kb > mib * 1024 then error("more in use than the heap holds: " .. kb .. "K") end
t = nil
collectgarbage()
if collectgarbage("count") > 256 then error("memory not returned: " .. collectgarbage("count") .. "K") end
print("heap: ok (" .. mib .. " MiB)")
