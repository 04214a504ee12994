' REDIM PRESERVE keeps the elements whose indices both shapes have, for numbers,
' strings and records; new elements start empty. REDIM SHARED is REDIM.
TYPE entry
  tag AS STRING * 3
  n AS INTEGER
END TYPE
REDIM SHARED n%(1 TO 3), s$(2), e(1) AS entry, g(1, 2)
FOR i = 1 TO 3: n%(i) = i * 11: NEXT
s$(0) = "zero": s$(1) = "one": s$(2) = "two"
e(0).tag = "abc": e(0).n = 7: e(1).tag = "xyz"
g(1, 2) = 12: g(0, 1) = 1
REDIM PRESERVE n%(2 TO 5)
PRINT n%(2); n%(3); n%(4); n%(5)
REDIM PRESERVE s$(1)
REDIM PRESERVE s$(3)
PRINT s$(0); s$(1); "["; s$(2); s$(3); "]"
REDIM PRESERVE e(2) AS entry
PRINT e(0).tag; e(0).n; e(1).tag; "["; e(2).tag; "]"; e(2).n
REDIM PRESERVE g(2, 1)
PRINT g(0, 1); g(1, 1); g(2, 0)
REDIM PRESERVE fresh(3)
preserve = 4: PRINT preserve
' expect:  22 33 0 0
' expect: zeroone[]
' expect: abc 7xyz[   ] 0
' expect:  1 0 0
' expect:  4
