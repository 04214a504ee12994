' An index outside its bounds, or too few indices, is Invalid subscript at run time.
DIM a(1 TO 3, 0 TO 4) AS LONG
ON ERROR GOTO trap
a(3, 4) = 1
PRINT "in"
a(4, 0) = 2
a(0, 0) = 2
a(1, 5) = 2
PRINT a(2)
PRINT "end"
a(1, -1) = 3
END
trap:
PRINT "error"; ERR
RESUME NEXT
' expect: in
' expect: error 2037
' expect: error 2037
' expect: error 2037
' expect: error 2037
' expect: end
' expect: error 2037
