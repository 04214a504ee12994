' READ takes DATA items in order; RESTORE to a label starts again there.
READ A%, B!, C$
PRINT A%; B!; C$
RESTORE second
READ D$, E%
PRINT D$; E%
READ F$
PRINT "not reached"
DATA 1, 2.5, "three, with comma"
second:
DATA last, -7
' expect:  1 2.5three, with comma
' expect: last-7
' stderr: Error 2052: Out of data
' exit: 1
' image: data_read.tvm
