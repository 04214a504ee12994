' Operator precedence, integer and real division, comparisons as -1 and 0.
PRINT 1 + 2 * 3
PRINT 7 \ 2; 7 / 2
PRINT 2 ^ 3 ^ 2; -2 ^ 2
PRINT 1 < 2 = -1; (1 < 2) = -1
PRINT "A" < "B"; "B" < "A"; "AB" = "A" + "B"
PRINT NOT 0; 5 MOD 3; -7 MOD 2; 6 AND 3; 6 OR 3; 6 XOR 3
A% = 32767: B& = A% + 1: PRINT B&
X! = 1 / 3: PRINT X!
D# = 1: PRINT D# / 3
PRINT 10 - 2 - 3; 2 * 3 MOD 4
' expect:  7
' expect:  3 3.5
' expect:  64 4
' expect:  0-1
' expect: -1 0-1
' expect: -1 2-1 2 7 5
' expect:  32768
' expect:  .3333333
' expect:  .333333333333333
' expect:  5 2
