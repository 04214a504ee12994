' With implicit declaration off, a variable must be declared before its use.
DIM a AS INTEGER
a = 1
PRAGMA IMPLICIT OFF
b = a
' routes: shell
' stderr: b = a
' stderr: Error 2022: Undefined symbol
' exit: 1
