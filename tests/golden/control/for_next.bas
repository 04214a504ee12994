' FOR loops: empty, negative step, zero step, NEXT with two names, EXIT FOR.
FOR I = 1 TO 0: PRINT "never": NEXT
FOR I% = 10 TO 1 STEP -3: PRINT I%;: NEXT: PRINT
FOR I = 5 TO 1 STEP 0: PRINT "no": NEXT
FOR I = 1 TO 5 STEP 0
N = N + 1: IF N = 3 THEN EXIT FOR
NEXT I
PRINT N
FOR I = 1 TO 2: FOR J = 1 TO 2: PRINT I * 10 + J;: NEXT J, I: PRINT
FOR X# = 0.5 TO 1.6 STEP 0.5: PRINT X#;: NEXT: PRINT
FOR K = 1 TO 3: NEXT: PRINT K
' expect:  10 7 4 1
' expect:  3
' expect:  11 12 21 22
' expect:  .5 1 1.5
' expect:  4
