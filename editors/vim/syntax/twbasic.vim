" Vim syntax file
" Language:    Tarnwick BASIC (.bas, .bi)
" Keywords:    the compiler's keyword table; a test fails when one is missing here.
if exists("b:current_syntax")
  finish
endif

syn case ignore
" Names like LEFT$ are one word, so the "$" functions are keywords too.
syn iskeyword @,48-57,_,$

syn keyword twbasConditional CASE ELSE ELSEIF IF IS SELECT THEN
syn keyword twbasRepeat DO EXIT FOR LOOP NEXT STEP TO UNTIL WEND WHILE
syn keyword twbasType ANY AS DOUBLE INTEGER LONG SINGLE STRING
syn keyword twbasOperator AND MOD NOT OR XOR
syn keyword twbasFunction ABS ASC ATN CHR$ CINT CLNG COMMAND$ COS CURSORX CURSORY CVI CVL
syn keyword twbasFunction CVS DATE$ ENVIRON$ EOF ERL ERR ERT EXP FIX FREEFILE GET$ HEX$
syn keyword twbasFunction INKEY$ INP INPUT$ INSTR INT LCASE$ LEFT$ LEN LOC LOF LOG LTRIM$
syn keyword twbasFunction MID$ MKI$ MKL$ MKS$ PEEK POINT RIGHT$ RND RTRIM$ SGN SIN SPACE$
syn keyword twbasFunction SQR STR$ STRING$ TAB TAN TIME$ TIMER UCASE$ VAL VARPTR
syn keyword twbasStatement APPEND BEEP BINARY BLOAD BSAVE CALL CHDIR CIRCLE CLEAR CLOSE
syn keyword twbasStatement CLS COLOR COMMON CONST DATA DECLARE DEF DEFDBL DEFINT DEFLNG
syn keyword twbasStatement DEFSNG DEFSTR DIM DRAW DYNAMIC END ERASE ERROR FIELD FUNCTION
syn keyword twbasStatement GET GOSUB GOTO IMPLICIT INCLUDE INPUT KEY KILL LET LINE LOCATE
syn keyword twbasStatement LSET OFF ON OPEN OUT OUTPUT PAINT PALETTE PLAY POKE PRAGMA
syn keyword twbasStatement PRESET PRINT PSET PUT RANDOM RANDOMIZE READ REDIM RESTORE
syn keyword twbasStatement RESUME RETURN RSET RUN SCREEN SEEK SEG SHARED SHELL SLEEP SOUND
syn keyword twbasStatement STACK STATIC STOP SUB SWAP SYS SYSTEM TYPE USING VIEW WAIT
syn keyword twbasStatement WARNINGS WIDTH WINDOW WRITE
syn keyword twbasTodo contained TODO FIXME XXX
syn match   twbasComment "\<REM\>.*$" contains=twbasTodo,twbasMetacommand
syn match   twbasComment "'.*$" contains=twbasTodo,twbasMetacommand
syn match   twbasMetacommand contained "\$\%(INCLUDE\|DYNAMIC\|STATIC\)\>.*$"
syn match   twbasMetacommand "^\s*\zs\$\%(INCLUDE\|DYNAMIC\|STATIC\)\>.*$"
syn region  twbasString start=+"+ end=+"+ end=+$+ oneline
syn match   twbasNumber "\<\d\+\.\=\d*\%([ed][-+]\=\d\+\)\=[%&!#]\="
syn match   twbasNumber "\.\d\+\%([ed][-+]\=\d\+\)\=[%&!#]\="
syn match   twbasNumber "&h\x\+&\="
syn match   twbasNumber "&o\o\+&\="
syn match   twbasLineNumber "^\s*\d\+"
syn match   twbasLabel "^\s*\h\w*:"me=e-1

hi def link twbasStatement   Statement
hi def link twbasConditional Conditional
hi def link twbasRepeat      Repeat
hi def link twbasType        Type
hi def link twbasOperator    Operator
hi def link twbasFunction    Function
hi def link twbasComment     Comment
hi def link twbasTodo        Todo
hi def link twbasMetacommand PreProc
hi def link twbasString      String
hi def link twbasNumber      Number
hi def link twbasLineNumber  Label
hi def link twbasLabel       Label

let b:current_syntax = "twbasic"
