" Vim guesses the dialect of a .bas file from its contents (and some guesses stop
" with an error); naming the filetype for .bas skips the guessing.
let g:filetype_bas = 'twbasic'
autocmd BufRead,BufNewFile *.bas,*.bi setfiletype twbasic
