' RESTORE to a label that is not a DATA statement is Out of data.
DATA 1
here:
PRINT "before"
RESTORE here
PRINT "not reached"
' expect: before
' stderr: Error 2052: Out of data
' exit: 1
