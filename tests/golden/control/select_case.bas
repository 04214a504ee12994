' SELECT CASE with values, lists, ranges, IS, CASE ELSE, strings and no match.
FOR I = 1 TO 12
SELECT CASE I
CASE 1: PRINT "one"
CASE 2, 3: PRINT "two or three"
CASE 4 TO 5, 7: PRINT "four to five or seven"
CASE IS > 10: PRINT "big"; I
CASE < 7: PRINT "six"
CASE ELSE: PRINT "else"; I
END SELECT
NEXT
S$ = "pear"
SELECT CASE S$
CASE "apple": PRINT "apple"
CASE "b" TO "q": PRINT "b to q"
END SELECT
SELECT CASE 99
CASE 1: PRINT "no"
END SELECT
PRINT "done"
' expect: one
' expect: two or three
' expect: two or three
' expect: four to five or seven
' expect: four to five or seven
' expect: six
' expect: four to five or seven
' expect: else 8
' expect: else 9
' expect: else 10
' expect: big 11
' expect: big 12
' expect: b to q
' expect: done
