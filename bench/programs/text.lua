-- text: the same work as text.bas, with the string library.
local reps = 400
if arg and arg[1] then reps = tonumber(arg[1]) end
local s = ""
for i = 1, 60 do s = s .. string.char(97 + (i * 7) % 26) end
local hits, sum, u
for r = 1, reps do
  hits, sum, u = 0, 0, ""
  for i = 1, 2000 do
    local p = 1 + (i * 13) % 55
    local w = string.sub(s, p, p + 4)
    local t = string.sub(w, -2) .. string.sub(w, 1, 3)
    if string.find(s, string.sub(w, 2, 3) .. string.char(97 + i % 26), 1, true) then hits = hits + 1 end
    sum = (sum + string.byte(t) * #t + (string.find(s, string.char(97 + i % 26), p, true) or 0)) % 1000003
    if i % 100 == 0 then u = u .. string.sub(t, 2, 2) end
  end
end
print(string.format("text %d %d %d %s", hits, sum, #u, u))
