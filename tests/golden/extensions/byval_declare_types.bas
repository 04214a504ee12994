' BYVAL before a parameter that a DECLARE gives as a type alone.
DECLARE SUB bump (BYVAL INTEGER, LONG)
a% = 1: b& = 1
bump a%, b&
PRINT a%; b&
SUB bump (BYVAL x AS INTEGER, y AS LONG)
  x = x + 1: y = y + 1
END SUB
' expect:  1 2
