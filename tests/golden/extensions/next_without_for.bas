' A NEXT of a loop matched as the program runs, before any FOR of its variable ran.
10 GOTO 30
20 FOR I = 1 TO 2: GOTO 50
30 NEXT I
40 FOR I = 1 TO 2
50 GOTO 30
' routes: shell
' stderr: Error 2023: Invalid nesting of control structures
' exit: 1
