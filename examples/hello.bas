' A first program: output, a loop and a string function.
PRINT "Hello from Tarnwick BASIC"
FOR I% = 1 TO 3
  PRINT I%; " squared is"; I% * I%
NEXT I%
PRINT UCASE$("done")
