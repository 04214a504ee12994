' PRINT USING: numeric and string fields, literal text, the format reused, "," and
' ";" as plain separators, a trailing separator keeping the line open, PRINT # USING,
' and a FUNCTION that prints with its own format while an item is evaluated.
DECLARE FUNCTION inner$ (n)
DIM price AS DOUBLE, qty AS INTEGER, rate AS SINGLE
price = 1234.5: qty = 7: rate = 2.345
f$ = "\      \ ### @ $$#,###.## = **$#,###.##"
PRINT USING f$; "widgets", qty, price, qty * price
PRINT USING "##.## "; 10.2, 5.3; 66.789; .234
PRINT USING "+##.##  ##.##-"; -68.95; 22.449; 2.4; -7.01
PRINT USING "##.##^^^^ .####^^^^-"; 234.56; -888888
PRINT USING "! &"; "Ann", "Smith"
PRINT USING "_!##.##_!"; 12.34
PRINT USING "##.##"; 111.22; rate;
PRINT " done"
OPEN "using.txt" FOR OUTPUT AS #1
PRINT #1, USING "[###]"; 5; -12
CLOSE #1
OPEN "using.txt" FOR INPUT AS #1
LINE INPUT #1, l$
CLOSE #1
KILL "using.txt"
PRINT l$
PRINT USING "<##> <&>"; 1; inner$(2)
END
FUNCTION inner$ (n)
  PRINT USING "(#)"; n;  ' a format of its own while the caller's is in use
  inner$ = "x"
END FUNCTION
' expect: widgets    7 @  $1,234.50 = **$8,641.50
' expect: 10.20  5.30 66.79  0.23 
' expect: -68.95  22.45  +2.40   7.01-
' expect:  2.35E+02 .8889E+06-
' expect: A Smith
' expect: !12.34!
' expect: %111.22 2.35 done
' expect: [  5][-12]
' expect: < 1(2)> <x>
