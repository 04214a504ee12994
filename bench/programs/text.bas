' text: one unit = 2000 rounds of slicing and searching a line of 60 letters
' with MID$, LEFT$, RIGHT$, INSTR, ASC, CHR$, LEN and concatenation.
reps& = 40
FOR i& = 1 TO 60
  s$ = s$ + CHR$(97 + (i& * 7) MOD 26)
NEXT i&
FOR r& = 1 TO reps&
  hits& = 0: sum& = 0: u$ = ""
  FOR i& = 1 TO 2000
    p& = 1 + (i& * 13) MOD 55
    w$ = MID$(s$, p&, 5)
    t$ = RIGHT$(w$, 2) + LEFT$(w$, 3)
    IF INSTR(s$, MID$(w$, 2, 2) + CHR$(97 + i& MOD 26)) > 0 THEN hits& = hits& + 1
    sum& = (sum& + ASC(t$) * LEN(t$) + INSTR(p&, s$, CHR$(97 + i& MOD 26))) MOD 1000003
    IF i& MOD 100 = 0 THEN u$ = u$ + MID$(t$, 2, 1)
  NEXT i&
NEXT r&
PRINT "text"; hits&; sum&; LEN(u$); " "; u$
