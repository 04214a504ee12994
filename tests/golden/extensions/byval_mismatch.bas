' A definition must pass each parameter the way its DECLARE does.
DECLARE SUB s (BYVAL n%)
SUB s (n%)
END SUB
' routes: shell
' stderr: Error 2024: Definition does not match declaration
' exit: 1
