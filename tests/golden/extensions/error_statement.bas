' ERROR n raises error n like ERR n: trapped by ON ERROR, else it ends the program.
ON ERROR GOTO handler
ERROR 53
PRINT "back"
ON ERROR GOTO 0
ERROR 5
PRINT "never"
handler:
PRINT "trapped"; ERR
RESUME NEXT
' expect: trapped 53
' expect: back
' stderr: Error 5: Illegal function call
' exit: 1
