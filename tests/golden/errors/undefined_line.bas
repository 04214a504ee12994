' A jump to a line that does not exist is reported when the program is linked.
PRINT "x"
GOTO 20
' routes: shell
' stderr: Error 2022: Undefined symbol
' stderr: Line number 20 is undefined
' exit: 1
