' PRAGMA WARNINGS ON shows the warnings of COMMON, SHARED and ERASE; COMMON declares like DIM.
PRAGMA WARNINGS ON
PRAGMA STACK 64
COMMON SHARED x, y AS STRING
x = 2: y = "s"
ERASE x
PRAGMA WARNINGS OFF
PRINT x; y
' routes: shell
' expect:  2s
' stderr: WARNING: COMMON is not supported, treating it as DIM
' stderr: WARNING: SHARED keyword is ignored
' stderr: WARNING: ERASE statement is ignored
