' walk: one unit = 5000 steps of a SINGLE walk, a GOSUB and a SELECT CASE per
' step; every value is a multiple of 1/8 below 2^10, exact in SINGLE.
reps& = 40
FOR r& = 1 TO reps&
  x! = 0: v! = 1.5: a! = -.25: c0& = 0: c1& = 0: c2& = 0
  FOR i& = 1 TO 5000
    v! = v! + a!
    x! = x! + v! * .5
    IF x! > 100 THEN x! = x! - 200
    IF x! < -100 THEN x! = x! + 200
    IF v! > 8 OR v! < -8 THEN a! = -a!
    GOSUB Tally
  NEXT i&
NEXT r&
PRINT "walk"; c0&; c1&; c2&; INT(x! * 8) + 1000
END

Tally:
  SELECT CASE INT(x!) MOD 4
    CASE 0
      c0& = c0& + 1
    CASE 1, -1
      c1& = c1& + 1
    CASE ELSE
      c2& = c2& + 1
  END SELECT
  RETURN
