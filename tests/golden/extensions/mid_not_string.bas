' The MID$ statement needs a string to overwrite.
n% = 5
MID$(n%, 1) = "x"
' routes: shell
' stderr: Error 2026: Type mismatch
' exit: 1
