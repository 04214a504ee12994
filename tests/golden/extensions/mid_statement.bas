' The MID$ statement overwrites in place and never changes the length, for dynamic
' and fixed-length strings and TYPE members; positions outside the string are left out.
TYPE card
  face AS STRING * 4
END TYPE
DIM c AS card, f AS STRING * 5
s$ = "abcdef"
MID$(s$, 3) = "XY": PRINT s$
MID$(s$, 5) = "12345": PRINT s$
MID$(s$, 1, 1) = "zz": PRINT s$
MID$(s$, 9) = "q": PRINT s$; LEN(s$)
MID$(s$, 0) = "QR": MID$(s$, 2, -1) = "x": PRINT s$
f = "hello": MID$(f, 2, 3) = "EY": PRINT f; "|"
c.face = "KING": MID$(c.face, 4) = "!": PRINT c.face
' expect: abXYef
' expect: abXY12
' expect: zbXY12
' expect: zbXY12 6
' expect: RbXY12
' expect: hEYlo|
' expect: KIN!
