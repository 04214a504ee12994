' BYVAL: the procedure gets a copy, so the caller's variable never changes; the other
' parameters still go by reference.
DECLARE SUB twice (BYVAL x AS INTEGER, y%)
DECLARE FUNCTION shout$ (BYVAL s$)
a% = 5: b% = 6
twice a%, b%
PRINT a%; b%
CALL twice(a%, b%)
PRINT a%; b%
t$ = "hi"
PRINT shout$(t$); " "; t$
FUNCTION shout$ (BYVAL s$)
  s$ = UCASE$(s$) + "!"
  shout$ = s$
END FUNCTION
SUB twice (BYVAL x AS INTEGER, y%)
  x = x * 2: y% = y% * 2
END SUB
SUB show (byval)
  PRINT byval
END SUB
' expect:  5 12
' expect:  5 24
' expect: HI! hi
