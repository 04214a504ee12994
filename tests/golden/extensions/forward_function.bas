' A FUNCTION is known from the first line: a call before its definition calls it,
' also from inside an argument and from a SUB; under DEFINT a FUNCTION named with
' "%" is called, and set, without it.
DEFINT A-Z
DECLARE SUB show (v)
PRINT half!(9); twice(4); longer(3)
show 5
PRINT LongYear(2024); LongYear(2023)
SUB show (v)
  PRINT "show"; twice(twice(v))
END SUB
FUNCTION half! (x!)
  half! = x! / 2
END FUNCTION
FUNCTION twice% (n)
  twice = n * 2
END FUNCTION
FUNCTION longer (BYVAL n AS INTEGER)
  n = n + 1
  longer = n
END FUNCTION
FUNCTION LongYear% (y)
  LongYear = (y MOD 4 = 0)
END FUNCTION
' expect:  4.5 8 4
' expect: show 20
' expect: -1 0
