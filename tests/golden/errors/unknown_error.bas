' An error number without a message of its own.
ON ERROR GOTO handler
ERR 12
ON ERROR GOTO 0
ERR 12
END
handler: PRINT ERT
RESUME NEXT
' expect: Unknown error 12
' stderr: Error 12: Unknown error 12
' exit: 1
