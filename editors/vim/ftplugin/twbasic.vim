" Comments start with an apostrophe; :make compiles with twbas32.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring='\ %s comments=:'
compiler twbas32
let b:undo_ftplugin = "setlocal commentstring< comments< makeprg< errorformat<"
