' Implicit variables, conversions on assignment, SWAP with conversion, LSET and RSET.
X = 5: PRINT X
I% = 2.5: J% = 3.5: PRINT I%; J%
L& = 100000: I% = L& \ 1000: PRINT I%
A% = 7: B! = 1.5
SWAP A%, B!
PRINT A%; B!
S$ = "one": T$ = "two": SWAP S$, T$: PRINT S$; T$
LET Z# = 1 / 4: PRINT Z#
RSET S$ = "x": PRINT "["; S$; "]"
' expect:  5
' expect:  2 4
' expect:  100
' expect:  2 7
' expect: twoone
' expect:  .25
' expect: [x]
