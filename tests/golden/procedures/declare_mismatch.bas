' A definition must have the parameters its DECLARE gave.
DECLARE SUB s (INTEGER, STRING)
CALL s(1, "a")
SUB s (a%, b AS LONG)
END SUB
' routes: shell
' stderr: Error 2024: Definition does not match declaration
' exit: 1
