' What a program wrote is there at once for LOC, LOF, EOF, SEEK and reads, also for a
' second channel on the same file, while the file stays open.
OPEN "b.txt" FOR OUTPUT AS #1
PRINT #1, "first"
PRINT LOC(1); LOF(1)
OPEN "b.txt" FOR INPUT AS #2
LINE INPUT #2, L$
PRINT L$; EOF(2)
PRINT #1, "second"
PRINT EOF(2)
LINE INPUT #2, L$
PRINT L$; EOF(2); LOC(2)
CLOSE
OPEN "r.dat" FOR RANDOM AS #1 LEN = 4
FOR I& = 1 TO 5
PUT #1, I&, I&
NEXT
PRINT LOF(1); LOC(1)
GET #1, 2, Y&
PUT #1, , Y&
SEEK #1, 1
GET #1, , Z&
PRINT Y&; Z&; LOC(1); LOF(1)
CLOSE #1
OPEN "r.dat" FOR APPEND AS #1
PRINT LOC(1); LOF(1)
PRINT #1, "x";
PRINT LOC(1); LOF(1); EOF(1)
CLOSE
KILL "b.txt"
KILL "r.dat"
' expect:  8 7
' expect: first-1
' expect:  0
' expect: second-1 16
' expect:  5 6
' expect:  2 1 2 5
' expect:  21 20
' expect:  22 21-1
