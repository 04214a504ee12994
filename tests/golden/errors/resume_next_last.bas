' RESUME NEXT after the program's last statement ends the program normally.
ON ERROR GOTO handler
PRINT "start"
GOTO last
handler: PRINT "trapped"; ERR
RESUME NEXT
last: ERR 5
' expect: start
' expect: trapped 5
