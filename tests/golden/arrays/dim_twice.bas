' DIM of a name the scope already has is a duplicate, arrays included; REDIM is not.
DIM a(10)
REDIM a(5)
DIM a(5)
' routes: shell
' stderr: DIM a(5)
' stderr: Error 2025: Duplicate definition
' exit: 1
