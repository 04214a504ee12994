' A text longer than 65535 characters raises 14 and leaves the target as it was.
ON ERROR GOTO refused
a$ = STRING$(40000, "a")
b$ = "kept"
b$ = a$ + a$: PRINT "concatenation"; LEN(b$); b$
b$ = STRING$(65536, 66): PRINT "STRING$"; LEN(b$); b$
b$ = SPACE$(70000): PRINT "SPACE$"; LEN(b$); b$
b$ = STRING$(65535, "c"): PRINT "longest"; LEN(b$)
OPEN "long.txt" FOR OUTPUT AS #1
PRINT #1, a$; a$
PRINT #1, "next"
CLOSE #1
c$ = "kept"
OPEN "long.txt" FOR INPUT AS #1
LINE INPUT #1, c$: PRINT "LINE INPUT #"; LEN(c$); c$
INPUT #1, c$: PRINT "INPUT #"; LEN(c$); c$
CLOSE #1
KILL "long.txt"
END
refused: PRINT ERR
RESUME NEXT
' expect:  14
' expect: concatenation 4kept
' expect:  14
' expect: STRING$ 4kept
' expect:  14
' expect: SPACE$ 4kept
' expect: longest 65535
' expect:  14
' expect: LINE INPUT # 4kept
' expect: INPUT # 4next
