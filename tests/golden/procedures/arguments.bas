' Plain variables of the parameter's type go by reference; anything else as a copy.
DECLARE SUB bump (x AS LONG)
DECLARE SUB grow (s$)
i& = 1
CALL bump(i&)
PRINT i&
bump i&
PRINT i&
i% = 7
CALL bump(i% + 0)
CALL bump((i%))
bump (i&)
PRINT i%; i&
a$ = "ab"
CALL grow(a$)
grow a$ + "!"
PRINT a$
SUB bump (x AS LONG)
  x = x + 1
END SUB
SUB grow (s$)
  s$ = s$ + "c"
  PRINT s$
END SUB
' expect:  2
' expect:  3
' expect:  7 3
' expect: abc
' expect: abc!c
' expect: abc
