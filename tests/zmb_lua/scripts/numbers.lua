-- The engine's number type: 32-bit integers with integer arithmetic.
local failures = 0
local function eq(got, want, what)
  if got ~= want then
    failures = failures + 1
    print(string.format("FAIL %s: got %s, want %s", what, tostring(got), tostring(want)))
  end
end

-- Each case is an expression evaluated at run time from variables (no constant
-- folding) and folded at compile time from numerals; both must agree.
local cases = {
  {"7/2", 3}, {"-7/2", -3}, {"7/-2", -3}, {"-7/-2", 3},
  {"7%3", 1}, {"-7%3", -1}, {"7%-3", 1}, {"-7%-3", -1}, {"6%3", 0},
  {"2^10", 1024}, {"3^2", 9}, {"2^-1", 0}, {"2^0", 1}, {"(-2)^3", -8}, {"10^-2", 0},
  {"2^31", 2147483647}, {"(-2)^31", -2147483647 - 1}, {"2^40", 2147483647},
  {"2147483647 + 1", -2147483647 - 1}, {"-2147483647 - 2", 2147483647},
  {"65536 * 65536", 0}, {"65536 * 32768", -2147483647 - 1}, {"46341 * 46341", -2147479015},
  {"(-2147483647 - 1) / -1", -2147483647 - 1}, {"(-2147483647 - 1) % -1", 0},
  {"-(-2147483647 - 1)", -2147483647 - 1},
  {"1 + 2 * 3 - 4 / 2", 5},
}
for _, c in ipairs(cases) do
  local expr, want = c[1], c[2]
  local folded = assert(loadstring("return " .. expr))
  eq(folded(), want, "folded " .. expr)
  -- The same with every numeral behind a local variable.
  local names, values = {}, {}
  local viaLocals = string.gsub(expr, "%d+", function(n)
    names[#names + 1] = "v" .. #names
    values[#values + 1] = n
    return names[#names]
  end)
  local src = "local " .. table.concat(names, ",") .. " = " .. table.concat(values, ",") ..
              " return " .. viaLocals
  eq(assert(loadstring(src))(), want, "run-time " .. expr)
end

-- Division and remainder by zero: the chunk compiles, the error comes at run time
-- with the usual position prefix, and pcall catches it.
for _, src in ipairs({"return 1/0", "return 1%0", "local z = 0 return 5/z", "local z = 0 return 5%z",
                      "return '10'/'0'", "local z = '0' return 7%z"}) do
  local f, err = loadstring(src, "=divzero")
  eq(type(f), "function", "compiles: " .. src .. " " .. tostring(err))
  local ok, msg = pcall(f)
  eq(ok, false, "raises: " .. src)
  eq(msg, "divzero:1: Division by zero", "message: " .. src)
end
-- The state goes on working after the error.
eq(pcall(function() return 1 end), true, "after division by zero")

-- Numerals with a fraction or an exponent are not numbers.
for _, numeral in ipairs({"1.5", "1e3", "0.5", "3.", "1E-2"}) do
  local f, err = loadstring("return " .. numeral)
  eq(f, nil, "numeral " .. numeral)
  eq(err and string.find(err, "malformed number near '" .. numeral .. "'", 1, true) ~= nil, true,
     "message for " .. numeral .. ": " .. tostring(err))
end

-- Hexadecimal numerals and text: the 32-bit pattern.
eq(0x10, 16, "0x10")
eq(0XfF, 255, "0XfF")
eq(0xFFFFFFFF, -1, "0xFFFFFFFF")
eq(0xB8000001, -1207959551, "0xB8000001")
eq(0x80000000, -2147483647 - 1, "0x80000000")
eq(0x1FFFFFFFF, -1, "0x1FFFFFFFF saturates like a 32-bit strtoul")
eq("0x10" + 0, 16, "'0x10' + 0")
eq("0x10" + 1, 17, "'0x10' + 1")
eq(tonumber("0xFFFFFFFF"), -1, "tonumber 0xFFFFFFFF")
eq(tonumber("-0x10"), -16, "tonumber -0x10")

-- Text to number: base 10, blanks around allowed, saturated, nothing else.
local conversions = {
  {" 12 ", 12}, {"12", 12}, {"\t-7\n", -7}, {"+5", 5},
  {"12abc", nil}, {"1.5", nil}, {"1e3", nil}, {"", nil}, {" ", nil}, {"abc", nil}, {"0x", nil},
  {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
}
for _, c in ipairs(conversions) do
  eq(tonumber(c[1]), c[2], "tonumber '" .. c[1] .. "'")
end
eq("12" * "3", 36, "string coercion in arithmetic")
eq(pcall(function() return "1.5" + 1 end), false, "'1.5' does not coerce")
eq(tonumber("ff", 16), 255, "tonumber with a base")
eq(tonumber("1.5"), nil, "tonumber 1.5")

-- Number to text: %d.
eq(tostring(-5), "-5", "tostring -5")
eq(tostring(2147483647), "2147483647", "tostring max")
eq(tostring(-2147483647 - 1), "-2147483648", "tostring min")
eq(7 .. "", "7", "concatenation")
eq(string.format("%d|%5.1f|%x", 42, 3, 255), "42|  3.0|ff", "string.format")

-- Comparisons and the numeric for loop.
eq(-2147483647 - 1 < 2147483647, true, "min < max")
eq(3 <= 3 and not (3 < 3), true, "<= and <")
local sum = 0
for i = 10, 1, -3 do sum = sum + i end
eq(sum, 10 + 7 + 4 + 1, "for loop with negative step")
local count = 0
for i = 1, 3 do count = count + 1 end
eq(count, 3, "for loop")
eq(#"abc", 3, "length")

-- Table keys: numbers are exact.
local t = {}
t[1] = "a"; t[0x1] = "b"; t["1"] = "c"
eq(t[1], "b", "integer key")
eq(t["1"], "c", "string key")

-- No math library.
eq(math, nil, "math global")
eq(rawget(_G, "math"), nil, "math in the globals table")

if failures > 0 then error(failures .. " failure(s)") end
print("numbers: ok")
