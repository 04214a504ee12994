-- walk: the same work as walk.bas; a function for the GOSUB, an if chain for SELECT CASE.
local reps = 400
if arg and arg[1] then reps = tonumber(arg[1]) end
local x, v, a, c0, c1, c2
local function tally()
  local m = math.fmod(math.floor(x), 4)
  if m == 0 then c0 = c0 + 1
  elseif m == 1 or m == -1 then c1 = c1 + 1
  else c2 = c2 + 1 end
end
for r = 1, reps do
  x, v, a, c0, c1, c2 = 0.0, 1.5, -0.25, 0, 0, 0
  for i = 1, 5000 do
    v = v + a
    x = x + v * 0.5
    if x > 100 then x = x - 200 end
    if x < -100 then x = x + 200 end
    if v > 8 or v < -8 then a = -a end
    tally()
  end
end
print(string.format("walk %d %d %d %d", c0, c1, c2, math.floor(x * 8) + 1000))
