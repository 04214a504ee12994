' Addresses a program sees after the shell compiled it in the same store: the
' compiler's tables must leave the heap exactly as before.
DECLARE SUB Fill (n AS INTEGER)
DECLARE FUNCTION Joined$ (a$, b$)
DIM SHARED table(40) AS LONG, names$(5)
DIM total AS DOUBLE, count AS INTEGER, title$
title$ = "heap"
PRINT VARPTR(total); VARPTR(count); VARPTR(table(0)); VARPTR(table(40))
PRINT VARPTR(title$)
Fill 5
FOR count = 0 TO 5
  PRINT VARPTR(names$(count));
NEXT count
PRINT
title$ = Joined$(title$, STRING$(300, "z"))
PRINT VARPTR(title$); LEN(title$)
REDIM big(2000) AS DOUBLE
PRINT VARPTR(big(0)); VARPTR(big(2000))
END

SUB Fill (n AS INTEGER)
  DIM i AS INTEGER, local$
  FOR i = 0 TO n
    local$ = "item" + STR$(i)
    names$(i) = local$ + SPACE$(i * 7)
  NEXT i
END SUB

FUNCTION Joined$ (a$, b$)
  DIM t$
  t$ = a$ + "-" + b$
  Joined$ = t$
END FUNCTION
' routes: shell
' expect:  1567 1575 1785 1945
' expect:  2333
' expect:  2976 3056 3136 3216 3296 3382
' expect:  11605 305
' expect:  85219 101219
