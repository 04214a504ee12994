' RUN starts the program again: globals keep their values, open files are closed.
C% = C% + 1
PRINT "run"; C%
IF C% = 1 THEN
  OPEN "kept.txt" FOR OUTPUT AS #1
  PRINT #1, "written before RUN"
  RUN
END IF
OPEN "kept.txt" FOR INPUT AS #1
LINE INPUT #1, A$
PRINT A$
CLOSE #1
' expect: run 1
' expect: run 2
' expect: written before RUN
