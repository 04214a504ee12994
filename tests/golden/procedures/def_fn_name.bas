' A DEF FN name is FN followed by at least one more character.
DEF FNSQ(X) = X * X
DEF FN(X) = X
' routes: shell
' stderr: DEF FN(X) = X
' stderr: Error 2021: Invalid identifier
' exit: 1
