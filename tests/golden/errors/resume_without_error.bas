' RESUME outside an error handler.
PRINT "before"
RESUME NEXT
' expect: before
' stderr: Error 2038: Attempted to execute a RESUME, but not in error
' exit: 1
