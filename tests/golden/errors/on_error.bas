' ON ERROR GOTO with RESUME NEXT and ERR.
ON ERROR GOTO handler
A% = 0
PRINT 10 \ A%
PRINT "resumed"
END
handler: PRINT "error"; ERR
RESUME NEXT
' expect: error 2048
' expect: resumed
