' REDIM gives an array a new shape and clears it; implicit arrays hold 0 TO 10.
DIM a(1 TO 2, 1 TO 2) AS INTEGER, s$(3)
a(2, 2) = 9: s$(3) = "gone"
REDIM a(5), s$(1 TO 4)
a(5) = 4
PRINT a(0); a(5); "["; s$(3); "]"
FOR k% = 0 TO 10
  t%(k%) = k% * k%
NEXT
PRINT t%(10)
REDIM t%(20)
t%(20) = 7
PRINT t%(10); t%(20)
SUB fill (v() AS INTEGER, n%)
  FOR k% = 0 TO n%: v(k%) = k% + 1: NEXT
END SUB
CALL fill(t%(), 20)
PRINT t%(0); t%(20)
' expect:  0 4[]
' expect:  100
' expect:  0 7
' expect:  1 21
