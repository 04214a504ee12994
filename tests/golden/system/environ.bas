' ENVIRON$ of a variable that is set and of one that is not.
IF ENVIRON$("PATH") <> "" THEN PRINT "PATH is set"
PRINT "["; ENVIRON$("TW_GOLDEN_SURELY_UNSET"); "]"
PRINT "["; ENVIRON$(""); "]"
' expect: PATH is set
' expect: []
' expect: []
