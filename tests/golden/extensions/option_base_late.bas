' OPTION BASE cannot move the bounds of an array that exists already.
DIM a(3)
OPTION BASE 1
' routes: shell
' stderr: OPTION BASE 1
' stderr: Error 2027: Syntax error
' exit: 1
