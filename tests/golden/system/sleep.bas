' SLEEP 1 waits about one second.
T# = TIMER
SLEEP 1
D# = TIMER - T#
IF D# < 0 THEN D# = D# + 86400
IF D# >= .9 AND D# < 5 THEN PRINT "slept"
' expect: slept
