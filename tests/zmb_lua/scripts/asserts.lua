-- The assert filter; run with the switch on (luarun --strip-asserts). This file
-- is itself compiled with the filter on, so it checks with its own function.
local failures = 0
local function eq(got, want, what)
  if got ~= want then
    failures = failures + 1
    print(string.format("FAIL %s: got %s, want %s", what, tostring(got), tostring(want)))
  end
end

-- Proof that the filter is on: this call must vanish with its arguments (the
-- engine's assert only logs a false value, so the argument raises).
local reached = false
assert(error("the filter is off"))
reached = true
eq(reached, true, "the filter is on")

-- Runs a chunk in an environment whose assert records its calls and whose
-- print records its arguments; gives the chunk's results or its compile error.
local function run(src)
  local calls, printed = {}, {}
  local env = {
    assert = function(...) calls[#calls + 1] = select("#", ...) return ... end,
    print = function(...) printed[#printed + 1] = table.concat({...}, " ") end,
    g = function(...) return ... end,
  }
  local f, err = loadstring(src, "=chunk")
  if not f then return nil, err end
  setfenv(f, env)
  local result = f()
  return {calls = #calls, printed = table.concat(printed, "|"), result = result, env = env}
end

local cases = {
  -- source, assert calls left, printed text, result (nil: not checked)
  {"assert(g(g(1), (2)), (\"x\"))\nprint('hello')", 0, "hello"},
  {"assert 'message' print('after')", 1, "after"},
  {"assert [[long]] return 1", 1, "", 1},
  {"assert{1} return 2", 1, "", 2},
  {"assert(1) assert(2)\nassert((3)) print('three dropped')", 0, "three dropped"},
  {"assert(')') print('paren in a string')", 0, "paren in a string"},
  {"assert(1 --[[ ) ]] ) print('paren in a comment')", 0, "paren in a comment"},
  {"local v = assert(1) 5 return v", 0, "", 5},  -- the next token takes the call's place
  {"local assert = 7 return assert", 0, "", 7},
  {"local t = { assert = 9 } return t.assert", 0, "", 9},
  {"local t = { x = 1 } t.assert(2) x = 3 return t.x", 0, "", 3},  -- t. x = 3
  {"print('before') assert(1, (2", 0, "before"},  -- left open: the chunk ends
  {"Assert = 1 return Assert", 0, "", 1},  -- case-sensitive
}
for i, c in ipairs(cases) do
  local r, err = run(c[1])
  if not r then
    eq(err, nil, "case " .. i .. " compiles")
  else
    eq(r.calls, c[2], "case " .. i .. " assert calls")
    eq(r.printed, c[3], "case " .. i .. " printed")
    if c[4] ~= nil then eq(r.result, c[4], "case " .. i .. " result") end
  end
end

-- Dropping only the call's tokens does not repair the statement around it.
local f = loadstring("local v = assert(1)\nreturn v", "=broken")
eq(f, nil, "an assignment that loses its right-hand side")

if failures > 0 then error(failures .. " failure(s)") end
print("asserts: ok")
