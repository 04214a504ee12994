' An array made by its first use has one dimension 0 TO 10: a second index fails.
x(3) = 5
PRINT x(3) + x(10)
y(2, 1) = 1
PRINT "not reached"
' expect:  5
' stderr: Error 2037: Invalid subscript
' exit: 1
