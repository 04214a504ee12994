' DIM with explicit and default lower bounds; every element has its own place.
DIM a(1 TO 3, 0 TO 4) AS LONG
FOR i% = 1 TO 3
  FOR j% = 0 TO 4
    a(i%, j%) = i% * 10 + j%
  NEXT
NEXT
PRINT a(1, 0); a(2, 3); a(3, 4)
n% = 4
DIM b(n% + 1), c$(1 TO 2, 3)
b(0) = 1.5: b(5) = 2.5
c$(2, 3) = "last": c$(1, 0) = "first"
PRINT b(0) + b(5); c$(1, 0); " "; c$(2, 3); LEN(c$(2, 2))
' expect:  10 23 34
' expect:  4first last 0
