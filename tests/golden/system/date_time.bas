' DATE$ is MM-DD-YYYY, TIME$ HH:MM:SS, TIMER seconds since midnight.
D$ = DATE$
T$ = TIME$
PRINT LEN(D$); MID$(D$, 3, 1); MID$(D$, 6, 1)
PRINT LEN(T$); MID$(T$, 3, 1); MID$(T$, 6, 1)
M% = VAL(LEFT$(D$, 2))
DD% = VAL(MID$(D$, 4, 2))
Y% = VAL(RIGHT$(D$, 4))
IF M% >= 1 AND M% <= 12 AND DD% >= 1 AND DD% <= 31 AND Y% >= 2000 THEN PRINT "date ok"
H% = VAL(LEFT$(T$, 2))
MI% = VAL(MID$(T$, 4, 2))
S% = VAL(RIGHT$(T$, 2))
IF H% <= 23 AND MI% <= 59 AND S% <= 59 THEN PRINT "time ok"
T# = TIMER
' TIMER agrees with TIME$ to within a few seconds (or midnight passed meanwhile).
D# = T# - (H% * 3600# + MI% * 60 + S%)
IF T# >= 0 AND T# < 86400 AND (ABS(D#) < 3 OR ABS(D#) > 86000) THEN PRINT "timer ok"
' expect:  10--
' expect:  8::
' expect: date ok
' expect: time ok
' expect: timer ok
