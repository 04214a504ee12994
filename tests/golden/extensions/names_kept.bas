' A program's own array, FUNCTION or variable named LBOUND, UBOUND or SPC keeps
' its meaning.
DECLARE FUNCTION spc$ (n)
DIM lbound(5)
lbound(2) = 42
ubound = 7
ubound(1) = 3
PRINT lbound(2); ubound; ubound(1); spc$(2)
FUNCTION spc$ (n)
  spc$ = "<" + STR$(n) + ">"
END FUNCTION
' expect:  42 7 3< 2>
