' READ cannot fill a DOUBLE variable.
READ D#
DATA 1
' routes: shell
' stderr: Error 2026: Type mismatch
' exit: 1
