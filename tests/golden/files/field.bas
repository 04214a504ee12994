' FIELD variables over a RANDOM file's record buffer, with LSET and RSET.
OPEN "f.dat" FOR RANDOM AS #1 LEN = 8
FIELD #1, 3 AS A$, 5 AS B$
LSET A$ = "ab": RSET B$ = "xy"
PUT #1, 1
LSET A$ = "zzzz"
PRINT "["; A$; "]"
GET #1, 1
PRINT "["; A$; "]["; B$; "]"; LOF(1)
CLOSE
KILL "f.dat"
' expect: [zzz]
' expect: [ab ][   xy] 1
