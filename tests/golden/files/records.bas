' RANDOM files: PUT and GET of numbers and strings, SEEK, LOC, GET$.
OPEN "r.dat" FOR RANDOM AS #1 LEN = 4
FOR I& = 1 TO 3
X& = I& * 100
PUT #1, I&, X&
NEXT
PRINT LOF(1)
GET #1, 2, Y&
PRINT Y&; LOC(1)
CLOSE #1
OPEN "r.dat" FOR BINARY AS #1
SEEK #1, 5
GET$ #1, 4, S$
PRINT CVI(S$)
CLOSE #1
KILL "r.dat"
' expect:  3
' expect:  200 3
' expect:  200
