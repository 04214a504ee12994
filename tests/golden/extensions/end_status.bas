' END n ends the program with exit status n.
PRINT "done"
IF 1 THEN END 3 + 4
PRINT "never"
' expect: done
' exit: 7
