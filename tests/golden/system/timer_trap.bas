' ON TIMER(1) runs its handler about once a second during a busy loop, never inside
' itself; the handler is entered like GOSUB and returns to the loop.
ON TIMER(1) GOSUB tick
TIMER ON
T0# = TIMER
DO WHILE TIMER - T0# < 3.4 AND TIMER >= T0#
  N& = N& + 1
LOOP
TIMER OFF
IF C% >= 2 AND C% <= 4 THEN PRINT "ticks ok" ELSE PRINT "ticks"; C%
IF REENTERED% = 0 THEN PRINT "never re-entered"
IF N& > 0 THEN PRINT "loop ran"
END
tick:
C% = C% + 1
IF INSIDE% THEN REENTERED% = 1
INSIDE% = 1
S# = TIMER
DO WHILE TIMER - S# < 1.2 AND TIMER >= S#: LOOP
INSIDE% = 0
RETURN
' expect: ticks ok
' expect: never re-entered
' expect: loop ran
