' String and numeric built-in functions.
PRINT STR$(5); "|"; STR$(-2.5)
PRINT LEN("abc"); ASC("A"); ASC("")
PRINT MID$("ABCDE", 4); "|"; LEFT$("ABC", 0); "|"; RIGHT$("ABC", 2); "|"; MID$("ABCDE", 2, 2)
PRINT INSTR(3, "ABAB", "AB"); INSTR("ABAB", "B")
PRINT HEX$(-1); " "; HEX$(255.6); " "; HEX$(255)
PRINT UCASE$("abc"); LCASE$("DEF"); "["; LTRIM$("  x "); "]["; RTRIM$(" y  "); "]"
PRINT STRING$(3, "xyz"); STRING$(2, 65); SPACE$(2); "|"
PRINT CHR$(72); VAL(" 12.5x")
PRINT INT(-2.5); FIX(-2.5); CINT(2.5); CINT(3.5); CLNG(2.7)
PRINT ABS(-3); ABS(-2.5); SGN(-3); SGN(0); SGN(4)
PRINT LEN(A%); LEN(B#); LEN(C$)
PRINT SQR(16); CVI(MKI$(513)); CVS(MKS$(1.5))
A$ = "x" + STR$(1) + "y": PRINT A$; LEN(A$)
' expect:  5|-2.5
' expect:  3 65-1
' expect: DE||BC|BC
' expect:  3 2
' expect: FFFFFFFF 100 FF
' expect: ABCdef[x ][ y]
' expect: xxxAA  |
' expect: H 12.5
' expect: -3-2 2 4 3
' expect:  3 2.5-1 0 1
' expect:  2 8 0
' expect:  4 513 1.5
' expect: x 1y 4
