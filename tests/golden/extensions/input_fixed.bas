' INPUT and LINE INPUT into fixed-length strings: the text is cut or padded with
' blanks to the length, as by LSET.
TYPE entry
  tag AS STRING * 3
END TYPE
DIM code AS STRING * 4, e AS entry, n AS INTEGER
INPUT "Code"; code, n
PRINT "["; code; "]"; n
LINE INPUT e.tag
PRINT "["; e.tag; "]"
INPUT code
PRINT "["; code; "]"
' stdin: ab, 7
' stdin: longer line
' stdin: wxyz
' expect: Code?[ab  ] 7
' expect: [lon]
' expect: ?[wxyz]
