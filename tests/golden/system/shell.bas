' SHELL runs its command through the shell, after the program's earlier output.
PRINT "before"
SHELL "echo hi; echo there >&2"
C$ = "echo " + CHR$(34) + "a  b" + CHR$(34)
SHELL C$
PRINT "after"
' expect: before
' expect: hi
' expect: a  b
' expect: after
' stderr: there
