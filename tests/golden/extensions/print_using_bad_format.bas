' A format without a field is Illegal function; a value that does not suit its field
' is a Type mismatch. Both at run time, where the format is known.
ON ERROR GOTO trap
PRINT USING "no field here"; 1
PRINT USING "###"; "text"
PRINT USING "&"; 12
f$ = "": PRINT USING f$; "x"
PRINT "end"
END
trap:
PRINT "error"; ERR
RESUME NEXT
' expect: error 2053
' expect: error 2026
' expect: error 2026
' expect: error 2053
' expect: end
