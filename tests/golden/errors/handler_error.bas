' An error inside the handler is not trapped: the program ends with the report.
ON ERROR GOTO handler
A% = 0
PRINT "start"
X = 1 \ A%
PRINT "not reached"
END
handler:
PRINT "in handler"
ERR 57
PRINT "not reached either"
' expect: start
' expect: in handler
' stderr: Error 57: Device I/O
' exit: 1
' file TWERROR.TXT: ***** TARNWICK ERROR REPORT *****
' file TWERROR.TXT: Error Information:
' file TWERROR.TXT:      Code:    57
