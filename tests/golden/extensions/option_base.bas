' OPTION BASE 1 sets the lower bound DIM, REDIM and implicit arrays take when none is
' written; OPTION and BASE stay usable as variable names.
OPTION BASE 1
DIM a(3), m(2, 2)
ON ERROR GOTO trap
a(1) = 10: a(3) = 30
PRINT a(1); a(3)
m(2, 2) = 4: PRINT m(2, 2)
auto(10) = 5: PRINT auto(10)
PRINT "zero:";
PRINT a(0)
option = 2: base = option + 1: PRINT option; base
END
trap:
PRINT " error"; ERR
RESUME NEXT
' expect:  10 30
' expect:  4
' expect:  5
' expect: zero: error 2037
' expect:  2 3
