' ON ERROR: ERR, ERT and RESUME NEXT; a second error after RESUME is trapped again;
' RESUME retries the failing statement; RESUME label; ERR 0 raises nothing.
PRINT "outside:"; ERR; ERL; "["; ERT; "]"
ON ERROR GOTO handler
A% = 0
X = 1 \ A%
PRINT "after first"
ERR 0
PRINT "after ERR 0"
Y = 5 \ A%
PRINT "after second"
B% = 0
Z = 10 \ B%
PRINT "retried"; Z
ERR 53
PRINT "skipped"
skip: PRINT "at label"
END
handler:
PRINT "trapped"; ERR; ERT
IF ERR = 53 THEN RESUME skip
IF B% = 0 AND ERR = 2048 AND N% = 2 THEN B% = 2: RESUME
N% = N% + 1
RESUME NEXT
' expect: outside: 0 0[]
' expect: trapped 2048Division by zero
' expect: after first
' expect: after ERR 0
' expect: trapped 2048Division by zero
' expect: after second
' expect: trapped 2048Division by zero
' expect: retried 5
' expect: trapped 53File not found
' expect: at label
