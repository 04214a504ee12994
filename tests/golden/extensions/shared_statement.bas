' SHARED in a procedure names variables of the main program, which procedures see
' anyway; READ fills fixed-length strings, cut or padded to their length.
DECLARE SUB fill ()
DIM SHARED cards(2) AS STRING * 2, total
fill
PRINT cards(0); cards(1); cards(2); "|"; total
SUB fill
  SHARED cards() AS STRING * 2, total
  FOR i = 0 TO 2: READ cards(i): NEXT
  total = 3
END SUB
DATA AH, K, QUEEN
' expect: AHK QU| 3
