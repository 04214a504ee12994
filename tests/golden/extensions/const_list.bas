' CONST with several names: a top-level comma followed by "name =" starts the next
' constant; commas inside parentheses or not followed by "name =" stay in the text.
CONST TRUE% = -1, FALSE% = NOT TRUE%, LIMIT = 3
CONST PAIR = (1 + 2) * 2, SEP$ = ","
PRINT TRUE%; FALSE%; LIMIT; PAIR; SEP$
CONST ITEMS = 1, 2
PRINT ITEMS
' expect: -1 0 3 6,
' expect:  1            2
