' An array cannot be passed as a copy.
SUB total (BYVAL a() AS INTEGER)
END SUB
' routes: shell
' stderr: Error 2027: Syntax error
' exit: 1
