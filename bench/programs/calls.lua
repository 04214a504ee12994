-- calls: the same work as calls.bas (two results stand for the BYREF pair).
local reps = 400
if arg and arg[1] then reps = tonumber(arg[1]) end
local function step2(x, y) return y, (x + y) % 10007 end
local function mix(v) local w = v * 31; return w % 65521 end
local function gcd(a, b) if b == 0 then return a else return gcd(b, a % b) end end
local x, y, m, g
for r = 1, reps do
  x, y, m, g = 1, 1, 0, 0
  for i = 1, 20000 do
    x, y = step2(x, y)
    m = (m + mix(y)) % 1000003
  end
  for i = 1, 2000 do g = g + gcd(i * 37, 1000 + i) end
end
print(string.format("calls %d %d %d %d", x, y, m, g))
