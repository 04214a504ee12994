' FUNCTIONs of each result type, recursion, EXIT and a DEF FN.
DECLARE FUNCTION fact& (n AS INTEGER)
DECLARE FUNCTION half# (x AS DOUBLE)
DECLARE FUNCTION greet$ (who$)
DECLARE FUNCTION sign% (v)
DEF FNSQ (X) = X * X
PRINT fact&(10)
PRINT half#(5)
PRINT greet$("you"); "."
PRINT sign%(-3); sign%(0); sign%(2.5)
PRINT FNSQ(3) + FNSQ(4)
n% = 5
PRINT fact&(n%); n%
FUNCTION fact& (n AS INTEGER)
  IF n <= 1 THEN
    fact& = 1
    EXIT FUNCTION
  END IF
  fact& = n * fact&(n - 1)
END FUNCTION
FUNCTION half# (x AS DOUBLE)
  half# = x / 2
END FUNCTION
FUNCTION greet$ (who$)
  greet$ = "hello " + who$
END FUNCTION
FUNCTION sign% (v)
  IF v < 0 THEN sign% = -1: EXIT FUNCTION
  IF v > 0 THEN sign% = 1
END FUNCTION
' expect:  3628800
' expect:  2.5
' expect: hello you.
' expect: -1 0 1
' expect:  25
' expect:  120 5
' image: functions.tvm
