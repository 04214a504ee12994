' arrays: one unit = a 24 x 24 DOUBLE matrix product, then an INTEGER
' histogram and a LONG prefix sum over 3-dimensional and 1-dimensional arrays.
reps& = 40
n& = 24
DIM a#(1 TO 24, 1 TO 24), b#(1 TO 24, 1 TO 24), c#(1 TO 24, 1 TO 24)
DIM h%(0 TO 9, 0 TO 9, 0 TO 9)
DIM p&(1 TO 5000)
FOR i& = 1 TO n&
  FOR j& = 1 TO n&
    a#(i&, j&) = (i& + j&) MOD 7
    b#(i&, j&) = (i& * j&) MOD 5
  NEXT j&
NEXT i&
FOR r& = 1 TO reps&
  tr# = 0
  FOR i& = 1 TO n&
    FOR j& = 1 TO n&
      s# = 0
      FOR k& = 1 TO n&
        s# = s# + a#(i&, k&) * b#(k&, j&)
      NEXT k&
      c#(i&, j&) = s#
    NEXT j&
    tr# = tr# + c#(i&, i&)
  NEXT i&
  FOR x& = 0 TO 999
    h%(x& \ 100, (x& \ 10) MOD 10, x& MOD 10) = 0
  NEXT x&
  FOR i& = 1 TO 5000
    x& = (i& * 7919) MOD 1000
    h%(x& \ 100, (x& \ 10) MOD 10, x& MOD 10) = h%(x& \ 100, (x& \ 10) MOD 10, x& MOD 10) + 1
    p&(i&) = x&
  NEXT i&
  FOR i& = 2 TO 5000
    p&(i&) = (p&(i&) + p&(i& - 1)) MOD 1000003
  NEXT i&
NEXT r&
PRINT "arrays"; INT(tr#); h%(1, 2, 3); p&(5000)
