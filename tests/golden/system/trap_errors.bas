' Event trap errors: key number out of range, no handler, bad interval.
ON ERROR GOTO handler
KEY(15) ON
KEY(0) OFF
ON KEY(15) GOSUB tick
KEY(1) ON
TIMER ON
ON TIMER(0) GOSUB tick
TIMER ON
ON TIMER(-3) GOSUB tick
TIMER ON
SYS(&H70B, 5, 0)
TIMER ON
ON KEY(2) GOSUB tick
KEY(2) ON
KEY(2) STOP
KEY(2) OFF
ON TIMER(100) GOSUB tick
TIMER ON
TIMER STOP
TIMER OFF
PRINT "done"
END
tick: RETURN
handler: PRINT ERR; ERT
RESUME NEXT
' expect:  2049Invalid key number
' expect:  2049Invalid key number
' expect:  2049Invalid key number
' expect:  2050Invalid trap target
' expect:  2051Invalid time interval
' expect:  2051Invalid time interval
' expect:  2051Invalid time interval
' expect:  2050Invalid trap target
' expect: done
