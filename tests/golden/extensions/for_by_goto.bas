' A FOR whose NEXT is reached only by GOTO: every FOR and NEXT of that variable is
' matched as the program runs, a NEXT stepping the FOR of that variable that ran last.
10 FOR I = 0 TO 2: IF I = 5 THEN 40
20 NEXT I
30 PRINT "first loop ended at"; I: GOTO 60
40 FOR I = 7 TO 9: PRINT I;
50 GOTO 20
60 IF I < 5 THEN I = 5: GOTO 40
70 PRINT
' A FOR inside a one-line IF with its NEXT on a later line.
80 FOR K = 1 TO 2
90 IF K = 1 THEN FOR A = 1 TO 2: PRINT "x";
100 IF K = 2 THEN FOR A = 5 TO 6: PRINT "y";
110 NEXT A: PRINT A;
120 NEXT K
130 PRINT
' A FOR that runs no time goes on after the next NEXT of its variable.
140 FOR A = 3 TO 1: PRINT "never"
150 PRINT "skipped"
160 NEXT A: PRINT "after"; A
' expect: first loop ended at 3
' expect:  7 8 9first loop ended at 10
' expect: 
' expect: xx 3yy 7
' expect: after 3
