' Files end to end: OUTPUT, APPEND, INPUT, EOF, LOF, WRITE #, PRINT #, KILL.
OPEN "t.txt" FOR OUTPUT AS #1
PRINT #1, "hello"; 42
WRITE #1, "a", 1
CLOSE #1
OPEN "t.txt" FOR APPEND AS 1
PRINT #1, "more"
CLOSE
F = FREEFILE: PRINT F
OPEN "t.txt" FOR INPUT AS #F
PRINT LOF(F)
WHILE NOT EOF(F)
LINE INPUT #F, L$
PRINT "["; L$; "]"
WEND
CLOSE #F
OPEN "t.txt" FOR INPUT AS #2
INPUT #2, W$
INPUT #2, A$, N
PRINT W$; "|"; A$; "|"; N
CLOSE #2
KILL "t.txt"
' expect:  1
' expect:  23
' expect: [hello 42]
' expect: ["a",1]
' expect: [more]
' expect: hello 42|a| 1
