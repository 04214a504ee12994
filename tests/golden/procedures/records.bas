' TYPE records with fixed-length strings, nested records and arrays of records.
TYPE person
  nm AS STRING * 6
  age AS INTEGER
END TYPE
TYPE couple
  a AS person
  b AS person
  since AS LONG
END TYPE
DIM c AS couple
c.a.nm = "Ann"
c.a.age = 30
c.b.nm = "Bartholomew"
c.b.age = 31
c.since = 1999
PRINT "["; c.a.nm; "]["; c.b.nm; "]"; c.a.age + c.b.age; c.since
DIM s AS STRING * 4
s = "xy"
PRINT "["; s; "]"; LEN(s)
RSET s = "z"
PRINT "["; s; "]"
DIM team(1 TO 2) AS person
team(2).nm = "Zed"
team(2).age = 9
PRINT "["; team(1).nm; "]["; team(2).nm; "]"; team(2).age
' expect: [Ann   ][Bartho] 61 1999
' expect: [xy  ] 4
' expect: [   z]
' expect: [      ][Zed   ] 9
