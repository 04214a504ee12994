' Fixed-length strings as arguments: by reference to a parameter of their own length,
' as copies when in parentheses, and through a copy-back for a STRING parameter.
TYPE card
  nm AS STRING * 3
END TYPE
SUB fix3 (x AS STRING * 3)
  PRINT "["; x; "]";
  x = "zz"
END SUB
SUB dyn (s$)
  s$ = s$ + "long text"
END SUB
DIM f AS STRING * 3, c AS card
f = "ab"
CALL fix3((f))
PRINT f
CALL fix3(f)
PRINT f
c.nm = "cd"
fix3 c.nm
PRINT c.nm
dyn f
PRINT "["; f; "]"
' expect: [ab ]ab 
' expect: [ab ]zz 
' expect: [cd ]zz 
' expect: [zz ]
