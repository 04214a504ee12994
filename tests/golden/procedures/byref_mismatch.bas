' A plain variable of another type than its parameter cannot be passed by reference.
SUB s (x AS LONG)
END SUB
i% = 1
CALL s(i% + 0)
CALL s(i%)
' routes: shell
' stderr: CALL s(i%)
' stderr: Error 2026: Type mismatch
' exit: 1
