' STATIC belongs inside a procedure.
STATIC x
' routes: shell
' stderr: Error 2027: Syntax error
' exit: 1
