' A blank and "_" ending a line continue the statement on the next line. In a comment,
' a string or a DATA line the "_" stays text.
a$ = "one " + _
     "two " + _
  "three"
PRINT a$; LEN(a$)
PRINT 1 + _
  2; _
  3
IF LEN(a$) > 5 THEN _
  PRINT "long"
CONST EDGE = 4: PRINT EDGE * 2
READ d$: PRINT d$
DATA x _
' a remark _
PRINT "end"
' expect: one two three 13
' expect:  3 3
' expect: long
' expect:  8
' expect: x _
' expect: end
