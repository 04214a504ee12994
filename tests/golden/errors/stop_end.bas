' STOP ends the program without a report; END likewise (not reached).
PRINT "one"
IF 1 THEN STOP
END
' expect: one
