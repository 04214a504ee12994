' ON n GOTO and GOSUB in and out of range, IF forms, WHILE and DO loops, GOSUB.
FOR N = 0 TO 4
ON N GOTO 100, 200, 300
PRINT "out"; N
GOTO 400
100 PRINT "one": GOTO 400
200 PRINT "two": GOTO 400
300 PRINT "three"
400 NEXT
ON 2 GOSUB sub1, sub2
ON 4 GOSUB sub1, sub2
PRINT "after"
A = 1
IF A THEN PRINT "then" ELSE PRINT "else"
IF A = 2 THEN PRINT "no" ELSE PRINT "else2"
IF A GOTO 500
PRINT "skipped"
500 IF A = 1 THEN
PRINT "block"
ELSEIF A = 2 THEN
PRINT "no"
ELSE
PRINT "no"
END IF
W = 0: WHILE W < 3: W = W + 1: WEND: PRINT W
DO: W = W - 1: LOOP UNTIL W = 0: PRINT W
DO WHILE W < 2: W = W + 1: LOOP: PRINT W
DO: W = W + 1: IF W > 5 THEN EXIT DO
LOOP: PRINT W
END
sub1: PRINT "sub1": RETURN
sub2: PRINT "sub2": RETURN
' expect: out 0
' expect: one
' expect: two
' expect: three
' expect: out 4
' expect: sub2
' expect: after
' expect: then
' expect: else2
' expect: block
' expect:  3
' expect:  0
' expect:  2
' expect:  6
' image: branches.tvm
