-- records: the same work as records.bas, with tables for the records.
local reps = 400
if arg and arg[1] then reps = tonumber(arg[1]) end
local stock = {}
for i = 1, 100 do
  stock[i] = { code = string.char(65 + i % 26) .. string.char(66 + i % 20) .. "X" .. string.char(48 + i % 10),
               qty = 0, price = 0.0 }
end
local t, found, total
for r = 1, reps do
  for i = 1, 100 do stock[i].qty = 0; stock[i].price = 0.0 end
  for i = 1, 3000 do
    local k = 1 + (i * 13) % 100
    stock[k].qty = stock[k].qty + 1
    stock[k].price = stock[k].price + (i % 17) / 4
  end
  t = ""
  found = 0
  for i = 1, 100 do
    if stock[i].qty > 29 then t = t .. string.sub(stock[i].code, 2, 3) end
    if string.find(stock[i].code, "BX", 1, true) then found = found + 1 end
  end
  total = 0.0
  for i = 1, 100 do total = total + stock[i].qty * stock[i].price end
end
print(string.format("records %d %d %d", #t, found, math.floor(total)))
