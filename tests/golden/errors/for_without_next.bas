' A FOR loop left open at the end of the program.
FOR I = 1 TO 3
PRINT I
' routes: shell
' stderr: Control structure left open
' stderr: FOR without NEXT
' exit: 1
