' PRINT separators and zones, WRITE, WIDTH wrapping.
PRINT "a", "b"
PRINT 1, 2
PRINT "x"; : PRINT "y"
PRINT
PRINT 1; -2; "x"
WRITE 1, "a b", 2.5
WRITE
WIDTH 10
PRINT "ABCDEFGHIJKLMNOPQRSTUVWXY"
PRINT "0123456789"
PRINT TAB(4); "t"
' expect: a            b
' expect:  1            2
' expect: xy
' expect:
' expect:  1-2x
' expect: 1,"a b",2.5
' expect:
' expect: ABCDEFGHIJ
' expect: KLMNOPQRST
' expect: UVWXY
' expect: 0123456789
' expect:    t
