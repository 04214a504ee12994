' Only numbers may be the elements of an array inside a TYPE.
TYPE names
  list(1 TO 3) AS STRING * 4
END TYPE
' routes: shell
' stderr: Error 2026: Type mismatch
' exit: 1
