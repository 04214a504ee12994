' A TYPE may hold arrays of numbers with literal bounds; their elements live in the
' record, so copying or writing the record carries them.
CONST TOP = 3
TYPE pile
  used AS INTEGER
  items(TOP) AS SINGLE
  grid(1 TO 2, -1 TO 1) AS LONG
  tag AS STRING * 3
END TYPE
DIM s AS pile, t AS pile
s.tag = "abc"
FOR i = 0 TO TOP: s.items(i) = i * 1.5: NEXT
FOR r = 1 TO 2: FOR c = -1 TO 1: s.grid(r, c) = r * 10 + c: NEXT c, r
t = s
PRINT t.items(0); t.items(3); t.grid(2, -1); t.grid(1, 1); t.tag; LEN(t)
DIM many(1 TO 2) AS pile
many(2).items(1) = 7
PRINT many(2).items(1); many(1).items(1)
ON ERROR GOTO outside
s.items(TOP + 1) = 1
PRINT s.grid(3, 0)
END
outside:
PRINT "error"; ERR
RESUME NEXT
' expect:  0 4.5 19 11abc 45
' expect:  7 0
' expect: error 2037
' expect: error 2037
