' A loop matched as the program runs that runs no time and has no NEXT after it.
10 FOR I = 1 TO 2: GOTO 40
20 NEXT I
30 END
40 FOR I = 5 TO 4
50 GOTO 20
' routes: shell
' stderr: Error 2023: Invalid nesting of control structures
' exit: 1
