' LSET needs a string target.
LSET A% = "X"
' routes: shell
' stderr: LSET A% = "X"
' stderr: Error 2026: Type mismatch
' exit: 1
