' records: one unit = 3000 updates of TYPE fields in an array of records,
' then string building with MID$, INSTR and field text.
TYPE item
  code AS STRING * 4
  qty AS INTEGER
  price AS DOUBLE
END TYPE
reps& = 40
DIM stock(1 TO 100) AS item
FOR i& = 1 TO 100
  stock(i&).code = CHR$(65 + i& MOD 26) + CHR$(66 + i& MOD 20) + "X" + CHR$(48 + i& MOD 10)
NEXT i&
FOR r& = 1 TO reps&
  FOR i& = 1 TO 100
    stock(i&).qty = 0
    stock(i&).price = 0
  NEXT i&
  FOR i& = 1 TO 3000
    k& = 1 + (i& * 13) MOD 100
    stock(k&).qty = stock(k&).qty + 1
    stock(k&).price = stock(k&).price + (i& MOD 17) / 4
  NEXT i&
  t$ = ""
  found& = 0
  FOR i& = 1 TO 100
    IF stock(i&).qty > 29 THEN t$ = t$ + MID$(stock(i&).code, 2, 2)
    IF INSTR(stock(i&).code, "BX") > 0 THEN found& = found& + 1
  NEXT i&
  total# = 0
  FOR i& = 1 TO 100
    total# = total# + stock(i&).qty * stock(i&).price
  NEXT i&
NEXT r&
PRINT "records"; LEN(t$); found&; INT(total#)
