' DEFINT ranges and single letters give names their default type.
DEFINT A-C, X
DEFSTR S
DEFDBL D
a = 7.6: b = 2.4: c = -1.5: x = 3.5: y = 3.5
s = "text"
one# = 1
d = one# / 3
PRINT a; b; c; x; y
PRINT s; LEN(s)
PRINT d
' expect:  8 2-2 4 3.5
' expect: text 4
' expect:  .333333333333333
