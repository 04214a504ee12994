' SUBs without DECLARE after their definition, EXIT SUB, locals that hide globals,
' and a TYPE inside a SUB body, which does not end the SUB.
x = 10
SUB show (a, b)
  DIM x AS INTEGER
  x = a + b
  IF x > 100 THEN EXIT SUB
  PRINT "sum"; x
END SUB
SUB pair
  TYPE point2
    px AS INTEGER
    py AS INTEGER
  END TYPE
  DIM p AS point2
  p.px = 3: p.py = 4
  PRINT p.px * p.py
END SUB
show 1, 2
CALL show(100, 1)
CALL pair
pair
PRINT x
' expect: sum 3
' expect:  12
' expect:  12
' expect:  10
