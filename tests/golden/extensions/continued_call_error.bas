' Reading ahead through a continued statement leaves the lines after it numbered as
' in the file.
greet ("con" + _
  "tinued")
ERROR 5
SUB greet (w$)
  PRINT w$
END SUB
' routes: shell
' expect: continued
' stderr: [prog.bas:5] ERROR 5
' exit: 1
