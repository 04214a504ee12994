' Console INPUT: prompts, "Redo from start", quoted items, blanks, empty lines,
' the continuation "?", LINE INPUT and INPUT$ reading whole lines.
INPUT "Number"; N%
PRINT "got"; N%
INPUT "Two", A$, B
PRINT A$; "|"; B
INPUT X
PRINT X
INPUT P, Q
PRINT P; Q
INPUT S$
PRINT "["; S$; "]"
LINE INPUT "Line: "; L$
PRINT "["; L$; "]"
LINE INPUT L$
PRINT "["; L$; "]"
C$ = INPUT$(3)
PRINT LEFT$(C$, 2); ASC(MID$(C$, 3))
' stdin: -1.5
' stdin: 12X
' stdin: "say ""hi"", ok", 7
' stdin:
' stdin: 1
' stdin: 2
' stdin:   abc  
' stdin:   hello  world  
' stdin:
' stdin: ab
' expect: Number?Number?got 12
' expect: Twosay "hi", ok| 7
' expect: ? 0
' expect: ? 1 2
' expect: ?[abc  ]
' expect: Line: ?[  hello  world  ]
' expect: []
' expect: ab 13
' stderr: Redo from start
