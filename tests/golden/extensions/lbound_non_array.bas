' LBOUND and UBOUND take an array the program has; a scalar is a Type mismatch.
x = 5
PRINT LBOUND(x)
' routes: shell
' stderr: PRINT LBOUND(x)
' stderr: Error 2026: Type mismatch
' exit: 1
