' LBOUND and UBOUND of declared, implicit and parameter arrays; a dimension the
' array does not have is Invalid subscript. SPC in PRINT and PRINT #.
DECLARE SUB show (q() AS LONG)
DIM a(1 TO 3, -2 TO 4) AS LONG
DIM s$(5)
b(3) = 1
PRINT LBOUND(a); UBOUND(a); LBOUND(a, 2); UBOUND(a, 2)
PRINT LBOUND(b); UBOUND(b); UBOUND(s$, 1)
show a()
REDIM a(10 TO 12, 5 TO 5) AS LONG
show a()
PRINT "a"; SPC(3); "b"; SPC(-1); "c"; SPC(0); "d"
OPEN "spc.txt" FOR OUTPUT AS #1
PRINT #1, "x"; SPC(2); "y"
CLOSE #1
OPEN "spc.txt" FOR INPUT AS #1
LINE INPUT #1, l$
CLOSE #1
KILL "spc.txt"
PRINT "["; l$; "]"
ON ERROR GOTO trap
PRINT UBOUND(a, 3)
PRINT LBOUND(a, 0)
PRINT "end"
END
trap:
PRINT "error"; ERR
RESUME NEXT
SUB show (q() AS LONG)
  FOR d = 1 TO 2
    PRINT LBOUND(q, d); UBOUND(q, d);
  NEXT
  PRINT
END SUB
' expect:  1 3-2 4
' expect:  0 10 5
' expect:  1 3-2 4
' expect:  10 12 5 5
' expect: a   bcd
' expect: [x  y]
' expect: error 2037
' expect: error 2037
' expect: end
