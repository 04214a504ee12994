' SHARED names a variable the main program must have.
SUB s
  SHARED nowhere
END SUB
' routes: shell
' stderr: Error 2022: Undefined symbol
' exit: 1
