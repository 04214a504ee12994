' A D exponent writes a DOUBLE literal, keeping all its digits.
x# = 1.2345678901234D+3
PRINT x#; 5D-1; 2.5d2
' expect:  1234.5678901234 .5 250
