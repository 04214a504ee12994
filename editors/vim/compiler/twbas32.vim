" Vim compiler file: twbas32 -C makes the current file into an executable.
" Errors and warnings come first as FILE:LINE:COLUMN lines; the source line, the
" marker and the error display that follow them are left out of the quickfix list.
if exists("current_compiler")
  finish
endif
let current_compiler = "twbas32"
if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif
CompilerSet makeprg=twbas32\ -C\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror\ %n:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:\ %trror\ %n:\ %m,%-G%.%#
