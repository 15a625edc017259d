-- The engine's io, os and base functions over a scratch folder; arg[1] names
-- the folder (empty, removed by the caller afterwards).
local dir = arg[1]
if not dir then error("usage: io_suite.lua <scratch folder>") end
local failures = 0
local function check(cond, what)
  if not cond then
    failures = failures + 1
    print("FAIL " .. what)
  end
end
local function eq(got, want, what)
  if got ~= want then
    failures = failures + 1
    print(string.format("FAIL %s: got %q, want %q", what, tostring(got), tostring(want)))
  end
end
-- The error message of f(...), or nil when it does not raise.
local function raises(f, ...)
  local ok, message = pcall(f, ...)
  if ok then return nil end
  return tostring(message)
end
local function has(text, part) return text ~= nil and string.find(text, part, 1, true) ~= nil end
local function path(name) return dir .. "/" .. name end
-- The engine's assert only logs: a failed open must stop the suite here.
local function must(value, message)
  if not value then error(tostring(message), 2) end
  return value
end
local function put(name, text)
  local f = must(io.open(path(name), "wb"))
  eq(f:write(text), true, "write " .. name)
  f:close()
end
local function get(name)
  local f = io.open(path(name), "rb")
  if not f then return nil end
  local text = f:read("*a")
  f:close()
  return text
end
local function lines(name, mode)
  local f = must(io.open(path(name), mode))
  local got = {}
  for line in f:lines() do got[#got + 1] = line end
  f:close()
  return table.concat(got, "|"), #got
end

-- Default files do not exist until a script sets them.
check(has(raises(function() return io.read() end), "#-1"), "io.read without input: argument -1")
check(has(raises(function() return io.read() end), "(bad file)"), "io.read without input: bad file")
check(has(raises(function() return io.write("x") end), "(bad file)"), "io.write without output")
check(has(raises(function() return io.flush() end), "(bad file)"), "io.flush without output")
check(has(raises(function() return io.lines() end), "#1"), "io.lines without input: argument 1")
check(has(raises(function() return io.close() end), "(bad file)"), "io.close without output")
eq(io.input(), nil, "no default input")
eq(io.stdout, nil, "no standard handles")

-- Open modes and their failures.
do
  local f, message, number = io.open(path("missing.txt"))
  eq(f, nil, "open missing")
  eq(message, path("missing.txt") .. ": ExFileNotFound", "open missing: message")
  eq(type(number), "number", "open missing: error number")
  f, message = io.open(path("no/such/folder.txt"), "w")
  eq(message, path("no/such/folder.txt") .. ": ExPathNotFound", "open in a missing folder")

  put("ten.txt", "0123456789")
  f, message, number = io.open(path("ten.txt"), "a")  -- create without truncate: new files only
  eq(f, nil, "mode a on an existing file")
  check(has(message, path("ten.txt") .. ": "), "mode a: message names the file")
  eq(type(number), "number", "mode a: error number")
  eq(get("ten.txt"), "0123456789", "mode a: file untouched")

  f = must(io.open(path("new-a.txt"), "a+"))
  eq(f:seek(), 0, "a+ on a new file starts at 0")
  f:write("hello")
  eq(f:seek("set", 0), 0, "seek set 0")
  f:write("J")
  f:close()
  eq(get("new-a.txt"), "Jello", "a+ writes where the position is")

  f = must(io.open(path("ten.txt"), "r+"))
  f:write("ab")
  f:close()
  eq(get("ten.txt"), "ab23456789", "r+ overwrites in place")
  f = must(io.open(path("ten.txt"), "w"))
  f:close()
  eq(get("ten.txt"), "", "w truncates")
  f = must(io.open(path("ten.txt"), "w+"))
  f:write("xyz")
  f:seek("set")
  eq(f:read("*a"), "xyz", "w+ reads back")
  f:close()
end

-- Handles: text forms, types, closing.
do
  put("h.txt", "data")
  local f = must(io.open(path("h.txt")))
  eq(io.type(f), "file", "io.type of an open handle")
  check(string.find(tostring(f), "^file %(") ~= nil and tostring(f) ~= "file (closed)", "tostring of an open handle")
  eq(f:close(), true, "close returns true")
  eq(tostring(f), "file (closed)", "tostring of a closed handle")
  eq(io.type(f), "closed file", "io.type of a closed handle")
  eq(io.type(42), nil, "io.type of a number")
  eq(io.type(io.stdin), nil, "io.type of nil")
  for _, method in ipairs({"read", "write", "lines", "seek", "flush", "close"}) do
    check(has(raises(f[method], f), "attempt to use a closed file"), method .. " on a closed handle")
  end
  check(has(raises(f.read, {}), "bad file"), "method on a table: bad file")
  check(has(raises(f.read, nil), "bad file"), "method on nil: bad file")
  check(has(raises(io.popen, "ls"), "`popen' not supported"), "io.popen")
  check(has(raises(io.tmpfile), "`tmpfile' not supported"), "io.tmpfile")
end

-- Lines: ends, text mode, last lines, empty files, zero bytes.
do
  put("crlf.txt", "a\r\nb")
  eq(lines("crlf.txt", "r"), "a\r|b", "mode r keeps the CR")
  eq(lines("crlf.txt", "rt"), "a|b", "mode rt drops CR LF")
  put("mixed.txt", "a\nb\r\nc")
  eq(lines("mixed.txt", "rt"), "a\nb|c", "text mode finds CR LF before LF")
  eq(lines("mixed.txt", "r"), "a|b\r|c", "mode r ends at LF")
  put("cr.txt", "a\rb\r")
  eq(lines("cr.txt", "r"), "a|b", "CR alone ends lines")
  put("endlf.txt", "one\ntwo\n")
  local text, count = lines("endlf.txt", "r")
  eq(text, "one|two", "final LF")
  eq(count, 2, "final LF gives no empty line")
  put("empty.txt", "")
  local f = must(io.open(path("empty.txt")))
  eq(f:read(), nil, "empty file: nil at once")
  eq(f:read("*a"), "", "empty file: *a gives the empty string")
  f:close()
  put("zero.txt", "x\0y\nz\0")
  f = must(io.open(path("zero.txt")))
  local first = f:read("*l")
  eq(first, "x\0y", "a line keeps its zero bytes")
  eq(#first, 3, "a line with a zero byte has its length")
  eq(f:read("*l"), "z\0", "last line with a zero byte")
  f:close()
  -- A line longer than one read step.
  local long = string.rep("q", 40000)
  put("long.txt", long .. "\nend")
  eq(lines("long.txt", "r"), long .. "|end", "a line over several chunks")
  put("exact.txt", string.rep("e", 32767))
  text, count = lines("exact.txt", "r")
  eq(#text, 32767, "a last line of one whole chunk")
  eq(count, 1, "a last line of one whole chunk is one line")

  -- io.lines with a name closes its file at the end; the handle iterator does not.
  local seen = {}
  for line in io.lines(path("endlf.txt")) do seen[#seen + 1] = line end
  eq(table.concat(seen, "|"), "one|two", "io.lines over a file")
  check(has(raises(io.lines, path("missing.txt")), "ExFileNotFound"), "io.lines of a missing file")
  f = must(io.open(path("endlf.txt")))
  local it = f:lines()
  eq(it(), "one", "iterator first line")
  eq(it(), "two", "iterator second line")
  eq(it(), nil, "iterator end")
  eq(io.type(f), "file", "the handle stays open")
  f:close()
  check(has(raises(it), "file is already closed"), "iterator over a closed handle")
end

-- Reading formats.
do
  put("num.txt", "  12x")
  local f = must(io.open(path("num.txt")))
  eq(f:read("*n"), 12, "*n over blanks")
  eq(f:seek(), 0, "*n does not move over blanks")
  eq(f:read("*n"), 12, "*n again reads the same")
  f:close()
  put("abc.txt", "abc")
  f = must(io.open(path("abc.txt")))
  eq(f:read("*n"), 0, "*n of letters is 0")
  eq(f:seek(), 0, "*n of letters does not move")
  f:close()
  put("n2.txt", "34xyz")
  f = must(io.open(path("n2.txt")))
  eq(f:read("*n"), 34, "*n digits")
  eq(f:read("*a"), "xyz", "*n moves over the digits")
  eq(f:read("*n"), nil, "*n at the end fails")
  f:close()
  put("neg.txt", "-7")
  f = must(io.open(path("neg.txt")))
  eq(f:read("*n"), -7, "*n with a sign")
  f:close()

  put("bytes.txt", "ab\255")
  f = must(io.open(path("bytes.txt")))
  eq(f:read(2), "ab", "read 2 bytes")
  eq(f:read(0), "", "read 0 before a 0xFF byte")
  eq(f:read(5), "\255", "read more than is left")
  eq(f:read(0), nil, "read 0 at the end")
  eq(f:read(1), nil, "read 1 at the end")
  f:seek("set")
  local a, b, c, d = f:read(1, 1, 5, 1)
  eq(a .. b .. c, "ab\255", "several counts")
  eq(d, nil, "the failing count gives nil")
  f:seek("set")
  eq(select("#", f:read(5, "*l", "*l")), 2, "no results after the first failure")
  check(has(raises(f.read, f, "*w"), "obsolete option `*w' to `read'"), "*w")
  check(has(raises(f.read, f, "*x"), "invalid format"), "unknown format")
  check(has(raises(f.read, f, {}), "invalid option"), "a table as format")
  f:close()

  put("big.txt", string.rep("0123456789", 10000))
  f = must(io.open(path("big.txt")))
  eq(#f:read("*a"), 100000, "*a over several chunks")
  f:close()
end

-- Seek and write.
do
  put("ten.txt", "0123456789")
  local f = must(io.open(path("ten.txt"), "r+"))
  eq(f:seek("end", -2), 8, "seek end -2")
  eq(f:seek("cur", -3), 5, "seek cur -3")
  eq(f:seek(), 5, "seek with no arguments")
  check(has(raises(f.seek, f, "middle"), "invalid option 'middle'"), "seek whence")
  eq(f:seek("set", 100), 100, "seek beyond the end")
  eq(f:read(1), nil, "reading beyond the end fails")
  eq(f:write("!"), true, "writing beyond the end")
  eq(f:seek("end"), 101, "the file grew to 101 bytes")
  eq(f:flush(), true, "flush")
  f:close()
  f = must(io.open(path("w.txt"), "w"))
  eq(f:write("n=", 42, " ", -3), true, "numbers written")
  f:close()
  eq(get("w.txt"), "n=42 -3", "numbers written with %d")

  -- A file without write access: every piece fails, the position stays, and the
  -- pieces after a failed one are still looked at.
  f = must(io.open(path("w.txt"), "r"))
  local ok, message, number = f:write("x", "y")
  eq(ok, nil, "write to a read-only handle")
  eq(type(message), "string", "write failure: name")
  check(not has(message, ":"), "write failure has no file name")
  eq(type(number), "number", "write failure: number")
  eq(f:seek(), 0, "write failure keeps the position")
  check(has(raises(f.write, f, "x", {}), "string expected, got table"), "write goes on after a failed piece")
  f:close()
  eq(get("w.txt"), "n=42 -3", "read-only file untouched")
end

-- Default files.
do
  put("in.txt", "first\nsecond\n")
  local f = io.input(path("in.txt"))
  eq(io.type(f), "file", "io.input opens")
  eq(io.input(), f, "io.input returns the default")
  eq(io.read(), "first", "io.read from the default")
  local seen = {}
  for line in io.lines() do seen[#seen + 1] = line end
  eq(table.concat(seen), "second", "io.lines over the default input")
  eq(io.type(f), "file", "io.lines leaves the default input open")
  local out = io.output(path("out.txt"))
  eq(io.write("a", 1), true, "io.write")
  eq(io.flush(), true, "io.flush")
  eq(io.close(), true, "io.close closes the default output")
  eq(io.type(out), "closed file", "the default output is closed")
  eq(get("out.txt"), "a1", "io.write wrote")
  check(has(raises(io.input, path("missing.txt")), path("missing.txt") .. ": ExFileNotFound"),
        "io.input of a missing file")
  check(has(raises(io.output, out), "attempt to use a closed file"), "io.output of a closed handle")
  io.input(f)
  eq(io.input(), f, "io.input with a handle")
  f:close()
end

-- Listing, existence, folders.
do
  io.createpath(path("tree/sub/deeper"))
  check(io.exists(path("tree/sub/deeper")), "createpath made the folders")
  io.createpath(path("tree/sub"))  -- an existing folder is no error
  put("tree/a.txt", "a")
  put("tree/B.TXT", "b")
  put("tree/c.lua", "c")
  put("tree/sub/d.txt", "d")
  check(io.exists(path("tree/a.txt")), "exists")
  check(not io.exists(path("tree/none.txt")), "exists of a missing file")
  check(has(raises(io.exists), "string expected"), "exists needs a string")
  check(has(raises(io.createpath, path("tree/a.txt/x")), "Error creating path: "), "createpath below a file")

  local function sorted(list)
    table.sort(list)
    return table.concat(list, ",")
  end
  local base = path("tree")
  eq(sorted(io.listfiles(base)),
     sorted({base .. "/B.TXT", base .. "/a.txt", base .. "/c.lua", base .. "/sub"}), "flat listing")
  eq(sorted(io.listfiles(base .. "/")), sorted(io.listfiles(base)), "a trailing slash changes nothing")
  eq(sorted(io.listfiles(base, "*.txt")), sorted({base .. "/B.TXT", base .. "/a.txt"}), "mask without case")
  eq(sorted(io.listfiles(base, "s*")), base .. "/sub", "folders match the mask")
  eq(sorted(io.listfiles(base, "*.txt", "flat")), sorted(io.listfiles(base, "*.txt")), "other modes list flat")
  eq(sorted(io.listfiles(base, "*.txt", "recursive")),
     sorted({base .. "/B.TXT", base .. "/a.txt", base .. "/sub/d.txt"}), "recursive listing")
  eq(select("#", io.listfiles(1)), 0, "listfiles with a bad argument returns nothing")
  eq(select("#", io.listfiles(base, "*", "recursive", "x")), 0, "listfiles with four arguments")
  local none, message = io.listfiles(path("no-such-folder"))
  eq(none, nil, "listing a missing folder")
  check(has(message, path("no-such-folder") .. ": Ex"), "listing a missing folder names the failure")
end

-- os.
do
  local clock = os.clock()
  eq(clock % 1000, 0, "os.clock in whole seconds")
  check(clock >= 0, "os.clock is not negative")
  local t = os.date("!*t", 0)
  eq(t.year, 1970, "*t year in full")
  eq(t.month, 1, "*t month")
  eq(t.day, 1, "*t day")
  eq(t.hour, 0, "*t hour")
  eq(t.wday, 5, "*t weekday (Thursday)")
  eq(t.yday, 1, "*t day of the year")
  eq(t.isdst, false, "*t isdst")
  eq(os.date("!%Y-%m-%d %H:%M:%S", 86400 + 3661), "1970-01-02 01:01:01", "os.date with a format")
  eq(type(os.date()), "string", "os.date with no arguments")
  check(has(raises(os.date, string.rep("x", 300)), "`date' format too long"), "format too long")
  check(has(raises(os.date, ""), "`date' format too long"), "empty format")
  local noon = os.time({day = 2, month = 3, year = 2001})
  local back = os.date("*t", noon)
  eq(back.hour, 12, "a date table defaults to noon")
  eq(back.day, 2, "date table day")
  eq(back.month, 3, "date table month")
  eq(back.year, 2001, "date table year")
  eq(os.time({day = 2, month = 3, year = 2001, hour = 0, min = 0, sec = 0}), noon - 12 * 3600, "date table fields")
  check(has(raises(os.time, {month = 1, year = 2000}), "field `day' missing in date table"), "missing day")
  check(has(raises(os.time, {day = 1, year = 2000}), "field `month' missing in date table"), "missing month")
  check(has(raises(os.time, 5), "table expected"), "os.time of a number")
  check(os.time() > 1600000000, "os.time now")
  eq(os.difftime(10, 4), 6, "difftime")
  eq(os.difftime(10), 10, "difftime default t1")
  eq(type(os.getenv("PATH")), "string", "getenv")
  eq(os.getenv("ZMB_NO_SUCH_VARIABLE_13"), nil, "getenv of a missing variable")
  eq(os.execute("exit 3"), 3, "execute gives the exit code")
  check(has(raises(os.execute), "string expected"), "execute needs a command")
  check(has(raises(os.tmpname), "`tmpname' not supported"), "tmpname")
  eq(os.setlocale(), "C", "setlocale query")
  eq(os.setlocale(nil, "numeric"), "C", "setlocale category")
  check(has(raises(os.setlocale, nil, "bogus"), "invalid option 'bogus'"), "setlocale bad category")
  check(has(raises(os.setlocale, {}), "string expected"), "setlocale bad locale")

  put("rm.txt", "x")
  eq(os.remove(path("rm.txt")), true, "remove")
  check(not io.exists(path("rm.txt")), "removed")
  local ok, message, number = os.remove(path("rm.txt"))
  eq(ok, nil, "remove missing")
  eq(message, path("rm.txt") .. ": ExFileNotFound", "remove missing: message")
  eq(type(number), "number", "remove missing: number")
  put("mv.txt", "moved")
  eq(os.rename(path("mv.txt"), path("mv2.txt")), true, "rename")
  eq(get("mv2.txt"), "moved", "renamed")
  ok, message = os.rename(path("mv.txt"), path("mv3.txt"))
  eq(ok, nil, "rename missing")
  check(has(message, path("mv.txt") .. ": Ex"), "rename missing names the source")
end

-- Base additions and require.
do
  eq(select("#", assert(1, 2, 3)), 3, "assert returns all its arguments")
  local v, m = assert(false, "m")
  eq(v, false, "assert(false) returns false")
  eq(m, "m", "assert(false, m) returns the message")
  eq(assert(nil), nil, "assert(nil) does not raise")
  check(has(raises(assert), "value expected"), "assert with nothing")
  check(has(raises(assert, false, {}), "string expected"), "assert with a table message")

  put("Chunk.lua", "local a, b = ... return 7, 8")
  local f = loadfile(path("Chunk.lua"))
  eq(type(f), "function", "loadfile")
  local x, y = f()
  eq(x + y, 15, "loadfile's function runs")
  local lower = string.lower(path("missing.lua"))
  local none, message = loadfile(path("missing.lua"))
  eq(none, nil, "loadfile of a missing file")
  eq(message, "cannot read " .. lower .. ": ExFileNotFound", "loadfile of a missing file: message")
  eq(select("#", dofile(path("Chunk.lua"))), 2, "dofile returns every result")
  eq(pc_dofile, dofile, "pc_dofile is dofile")
  eq(select("#", dofile()), 0, "dofile with nothing returns nothing")
  eq(select("#", dofile("a", "b")), 0, "dofile with two names returns nothing")
  eq(select("#", loadfile(7)), 0, "loadfile of a number returns nothing")
  put("Bad.lua", "x = = 1")
  local err = raises(dofile, path("Bad.lua"))
  check(has(err, string.lower(path("Bad.lua")) .. ":1:"), "syntax error names the lower-case chunk: " .. tostring(err))
  check(has(raises(dofile, path("missing.lua")), "cannot read " .. lower), "dofile of a missing file raises")
  put("Err.lua", "error('inside')")
  check(has(raises(dofile, path("Err.lua")), string.lower(path("Err.lua")) .. ":1: inside"), "run-time error")
  local info
  put("Where.lua", "return debug.getinfo(1, 'S').source")
  info = dofile(path("Where.lua"))
  eq(info, "@" .. string.lower(path("Where.lua")), "chunk name lower-cased")

  io.createpath(path("mods/a"))
  put("mods/a/b.lua", "return { name = 'a.b', arg = ... }")
  put("mods/broken.lua", "return {")
  local saved = package.path
  package.path = ";;" .. path("mods") .. "/?.lua;"
  local mod = require("a.b")
  eq(mod.name, "a.b", "require a.b finds a/b")
  eq(mod.arg, "a.b", "the module gets its name")
  eq(package.loaded["a.b"], mod, "require records the module")
  err = raises(require, "no.such")
  check(has(err, "no file '" .. path("mods") .. "/no/such.lua'"), "require lists where it looked: " .. tostring(err))
  err = raises(require, "broken")
  check(has(err, "error loading module 'broken' from file '" .. path("mods") .. "/broken.lua':"),
        "require of a broken module: " .. tostring(err))
  package.path = 5
  check(has(raises(require, "x.y"), "'package.path' must be a string"), "package.path not a string")
  package.path = saved
  eq(type(package.loaders[1]), "function", "the preload searcher stays")
  eq(#package.loaders, 4, "four searchers")
end

if failures > 0 then error(failures .. " failure(s)") end
print("io suite: ok")
