' A SUB defined further on may be called before its definition without DECLARE, with
' or without CALL.
greet "world"
CALL greet("again")
greet ("once more"): twice 5
SUB greet (who$)
  PRINT "hello "; who$
END SUB
SUB twice (BYVAL n AS INTEGER)
  PRINT n * 2
END SUB
' expect: hello world
' expect: hello again
' expect: hello once more
' expect:  10
