' The end of standard input ends a waiting INPUT with an error instead of a hang.
LINE INPUT L$
PRINT "not reached"
' stderr: Error 2043: End of file
' exit: 1
