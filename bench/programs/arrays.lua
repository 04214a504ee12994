-- arrays: the same work as arrays.bas.
local reps = 400
if arg and arg[1] then reps = tonumber(arg[1]) end
local n = 24
local a, b, c = {}, {}, {}
for i = 1, n do
  a[i], b[i], c[i] = {}, {}, {}
  for j = 1, n do
    a[i][j] = (i + j) % 7
    b[i][j] = (i * j) % 5
  end
end
local h = {}
for i = 0, 999 do h[i] = 0 end
local p = {}
local tr = 0
for r = 1, reps do
  tr = 0
  for i = 1, n do
    for j = 1, n do
      local s = 0.0
      for k = 1, n do s = s + a[i][k] * b[k][j] end
      c[i][j] = s
    end
    tr = tr + c[i][i]
  end
  for x = 0, 999 do h[x] = 0 end
  for i = 1, 5000 do
    local x = (i * 7919) % 1000
    h[x] = h[x] + 1
    p[i] = x
  end
  for i = 2, 5000 do p[i] = (p[i] + p[i - 1]) % 1000003 end
end
print(string.format("arrays %d %d %d", math.floor(tr), h[123], p[5000]))
