' STATIC variables keep their values between calls; other locals start afresh; a
' STATIC procedure keeps all its locals, and recursion still has its own parameters.
DECLARE SUB tally ()
DECLARE FUNCTION running (x)
DECLARE FUNCTION depth% (n%)
FOR i = 1 TO 3: tally: NEXT
PRINT running(1); running(2); running(3)
PRINT depth%(3)
SUB tally
  STATIC calls AS INTEGER, trail$, tag AS STRING * 2
  fresh = fresh + 1
  calls = calls + 1
  trail$ = trail$ + "*"
  IF calls = 1 THEN tag = "ab"
  PRINT calls; fresh; trail$; tag
END SUB
FUNCTION running (x) STATIC
  sum = sum + x
  running = sum
END FUNCTION
FUNCTION depth% (n%) STATIC
  seen% = seen% + 1
  IF n% > 0 THEN depth% = depth%(n% - 1) + n% * 10 + seen% ELSE depth% = 0
END FUNCTION
' expect:  1 1*ab
' expect:  2 1**ab
' expect:  3 1***ab
' expect:  1 3 6
' expect:  72
