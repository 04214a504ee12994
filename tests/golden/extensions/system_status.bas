' SYSTEM n works anywhere, a procedure included; a status outside 0 to 255 is refused.
DECLARE SUB quit (n%)
quit 255
SUB quit (n%)
  ON ERROR GOTO refused
  SYSTEM n% + 1
refused:
  PRINT "refused"; ERR
  SYSTEM n%
END SUB
' expect: refused 2020
' exit: 255
