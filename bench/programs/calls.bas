' calls: one unit = 20000 calls of a SUB with BYREF arguments and a FUNCTION
' with a local, and the GCD of 2000 pairs by recursion.
DECLARE FUNCTION Gcd& (a&, b&)
SUB Step2 (x&, y&)
  t& = x&
  x& = y&
  y& = (t& + y&) MOD 10007
END SUB
FUNCTION Mix& (v&)
  w& = v& * 31
  Mix& = w& MOD 65521
END FUNCTION
FUNCTION Gcd& (a&, b&)
  IF b& = 0 THEN
    Gcd& = a&
  ELSE
    Gcd& = Gcd&(b&, a& MOD b&)
  END IF
END FUNCTION
reps& = 40
FOR r& = 1 TO reps&
  x& = 1: y& = 1: m& = 0: g& = 0
  FOR i& = 1 TO 20000
    Step2 x&, y&
    m& = (m& + Mix&(y&)) MOD 1000003
  NEXT i&
  FOR i& = 1 TO 2000
    g& = g& + Gcd&(i& * 37, 1000 + i&)
  NEXT i&
NEXT r&
PRINT "calls"; x&; y&; m&; g&
