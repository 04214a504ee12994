' ERR n with no handler ends the program with the report, after the output so far.
PRINT "partial"
ERR 57
PRINT "never"
' expect: partial
' stderr: Error 57: Device I/O
' exit: 1
' file TWERROR.TXT: TVM Segments:
' file TWERROR.TXT:      Code:    57
' file TWERROR.TXT:      Line:    0
' file TWERROR.TXT: Error message: 
