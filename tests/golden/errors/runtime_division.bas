' An untrapped runtime error ends the run after the output so far.
A% = 0
PRINT "before"
PRINT 10 \ A%
' expect: before
' stderr: Division by zero
' exit: 1
