// Token codes: the lexer's own tokens, the keywords and the compound keywords, each listed once.
#pragma once
#include <cstdint>

// X(id, code, text): tokens the lexer makes from characters rather than from words.
#define TW_LEXER_TOKENS(X)                                                   \
  X(TK_NONE, 0, "")            /* no token: failed scan or consumed metacommand */ \
  X(TK_RESCAN, 1, "")          /* line rewritten by a constant; scan it again */   \
  X(TK_EOL, 100, "")           /* end of line, comment or REM */                  \
  X(TK_EOF, 101, "")           /* end of the main source file */                  \
  X(TK_CONSTANT, 200, "")      /* number or string literal */                     \
  X(TK_IDENTIFIER, 300, "")    /* a word that is not a keyword */                 \
  X(TK_LABEL, 301, "")         /* NAME: as the first token of a line */           \
  X(TK_LINE_NUMBER, 302, "")   /* INTEGER digits as the first token of a line */  \
  X(TK_PLUS, 504, "+")                                                       \
  X(TK_MINUS, 505, "-")                                                      \
  X(TK_STAR, 506, "*")                                                       \
  X(TK_SLASH, 507, "/")                                                      \
  X(TK_BACKSLASH, 508, "\\")   /* integer division */                         \
  X(TK_CARET, 509, "^")                                                      \
  X(TK_EQ, 510, "=")                                                         \
  X(TK_NE, 511, "<>")                                                        \
  X(TK_LT, 512, "<")                                                         \
  X(TK_GT, 513, ">")                                                         \
  X(TK_LE, 514, "<=")                                                        \
  X(TK_GE, 515, ">=")                                                        \
  X(TK_COMMA, 1004, ",")                                                     \
  X(TK_RPAREN, 1005, ")")                                                    \
  X(TK_DOT, 1006, ".")         /* a "." not followed by a digit */            \
  X(TK_LPAREN, 1014, "(")                                                    \
  X(TK_HASH, 1016, "#")        /* file number sign */                         \
  X(TK_COLON, 1021, ":")       /* statement separator */                      \
  X(TK_SEMICOLON, 1022, ";")

// X(id, code, text): the reserved words, in ascending byte order of their text (the
// keyword table is filled in this order).
#define TW_KEYWORDS(X) \
  X(KW_ABS, 900, "ABS") \
  X(KW_AND, 500, "AND") \
  X(KW_ANY, 405, "ANY") \
  X(KW_APPEND, 1000, "APPEND") \
  X(KW_AS, 1001, "AS") \
  X(KW_ASC, 901, "ASC") \
  X(KW_ATN, 902, "ATN") \
  X(KW_BEEP, 700, "BEEP") \
  X(KW_BINARY, 1002, "BINARY") \
  X(KW_BLOAD, 1045, "BLOAD") \
  X(KW_BSAVE, 1046, "BSAVE") \
  X(KW_CALL, 701, "CALL") \
  X(KW_CASE, 1003, "CASE") \
  X(KW_CHDIR, 702, "CHDIR") \
  X(KW_CHR_STR, 903, "CHR$") \
  X(KW_CINT, 904, "CINT") \
  X(KW_CIRCLE, 703, "CIRCLE") \
  X(KW_CLEAR, 704, "CLEAR") \
  X(KW_CLNG, 905, "CLNG") \
  X(KW_CLOSE, 705, "CLOSE") \
  X(KW_CLS, 706, "CLS") \
  X(KW_COLOR, 707, "COLOR") \
  X(KW_COMMAND_STR, 906, "COMMAND$") \
  X(KW_COMMON, 708, "COMMON") \
  X(KW_CONST, 600, "CONST") \
  X(KW_COS, 907, "COS") \
  X(KW_CURSORX, 909, "CURSORX") \
  X(KW_CURSORY, 908, "CURSORY") \
  X(KW_CVI, 910, "CVI") \
  X(KW_CVL, 911, "CVL") \
  X(KW_CVS, 912, "CVS") \
  X(KW_DATA, 709, "DATA") \
  X(KW_DATE_STR, 913, "DATE$") \
  X(KW_DECLARE, 601, "DECLARE") \
  X(KW_DEF, 710, "DEF") \
  X(KW_DEFDBL, 711, "DEFDBL") \
  X(KW_DEFINT, 712, "DEFINT") \
  X(KW_DEFLNG, 713, "DEFLNG") \
  X(KW_DEFSNG, 714, "DEFSNG") \
  X(KW_DEFSTR, 716, "DEFSTR") \
  X(KW_DIM, 717, "DIM") \
  X(KW_DO, 718, "DO") \
  X(KW_DOUBLE, 403, "DOUBLE") \
  X(KW_DRAW, 1040, "DRAW") \
  X(KW_DYNAMIC, 719, "DYNAMIC") \
  X(KW_ELSE, 1007, "ELSE") \
  X(KW_ELSEIF, 1008, "ELSEIF") \
  X(KW_END, 720, "END") \
  X(KW_ENVIRON_STR, 914, "ENVIRON$") \
  X(KW_EOF, 915, "EOF") \
  X(KW_ERASE, 721, "ERASE") \
  X(KW_ERL, 916, "ERL") \
  X(KW_ERR, 917, "ERR") \
  X(KW_ERROR, 730, "ERROR") \
  X(KW_ERT, 918, "ERT") \
  X(KW_EXIT, 731, "EXIT") \
  X(KW_EXP, 919, "EXP") \
  X(KW_FIELD, 735, "FIELD") \
  X(KW_FIX, 920, "FIX") \
  X(KW_FOR, 736, "FOR") \
  X(KW_FREEFILE, 921, "FREEFILE") \
  X(KW_FUNCTION, 607, "FUNCTION") \
  X(KW_GET, 737, "GET") \
  X(KW_GET_STR, 738, "GET$") \
  X(KW_GOSUB, 739, "GOSUB") \
  X(KW_GOTO, 740, "GOTO") \
  X(KW_HEX_STR, 930, "HEX$") \
  X(KW_IF, 741, "IF") \
  X(KW_IMPLICIT, 2012, "IMPLICIT") \
  X(KW_INCLUDE, 2000, "INCLUDE") \
  X(KW_INKEY_STR, 931, "INKEY$") \
  X(KW_INP, 1041, "INP") \
  X(KW_INPUT, 742, "INPUT") \
  X(KW_INPUT_STR, 744, "INPUT$") \
  X(KW_INSTR, 932, "INSTR") \
  X(KW_INT, 933, "INT") \
  X(KW_INTEGER, 400, "INTEGER") \
  X(KW_IS, 1011, "IS") \
  X(KW_KEY, 745, "KEY") \
  X(KW_KILL, 746, "KILL") \
  X(KW_LCASE_STR, 934, "LCASE$") \
  X(KW_LEFT_STR, 935, "LEFT$") \
  X(KW_LEN, 936, "LEN") \
  X(KW_LET, 747, "LET") \
  X(KW_LINE, 748, "LINE") \
  X(KW_LOC, 937, "LOC") \
  X(KW_LOCATE, 751, "LOCATE") \
  X(KW_LOF, 938, "LOF") \
  X(KW_LOG, 939, "LOG") \
  X(KW_LONG, 401, "LONG") \
  X(KW_LOOP, 1012, "LOOP") \
  X(KW_LSET, 752, "LSET") \
  X(KW_LTRIM_STR, 940, "LTRIM$") \
  X(KW_MID_STR, 941, "MID$") \
  X(KW_MKI_STR, 942, "MKI$") \
  X(KW_MKL_STR, 943, "MKL$") \
  X(KW_MKS_STR, 944, "MKS$") \
  X(KW_MOD, 516, "MOD") \
  X(KW_NEXT, 753, "NEXT") \
  X(KW_NOT, 503, "NOT") \
  X(KW_OFF, 1013, "OFF") \
  X(KW_ON, 754, "ON") \
  X(KW_OPEN, 758, "OPEN") \
  X(KW_OR, 501, "OR") \
  X(KW_OUT, 1042, "OUT") \
  X(KW_OUTPUT, 1015, "OUTPUT") \
  X(KW_PAINT, 759, "PAINT") \
  X(KW_PALETTE, 760, "PALETTE") \
  X(KW_PEEK, 945, "PEEK") \
  X(KW_PLAY, 761, "PLAY") \
  X(KW_POINT, 946, "POINT") \
  X(KW_POKE, 762, "POKE") \
  X(KW_PRAGMA, 2001, "PRAGMA") \
  X(KW_PRESET, 763, "PRESET") \
  X(KW_PRINT, 770, "PRINT") \
  X(KW_PSET, 771, "PSET") \
  X(KW_PUT, 772, "PUT") \
  X(KW_RANDOM, 1017, "RANDOM") \
  X(KW_RANDOMIZE, 773, "RANDOMIZE") \
  X(KW_READ, 774, "READ") \
  X(KW_REDIM, 775, "REDIM") \
  X(KW_REM, 776, "REM") \
  X(KW_RESTORE, 777, "RESTORE") \
  X(KW_RESUME, 778, "RESUME") \
  X(KW_RETURN, 779, "RETURN") \
  X(KW_RIGHT_STR, 947, "RIGHT$") \
  X(KW_RND, 948, "RND") \
  X(KW_RSET, 780, "RSET") \
  X(KW_RTRIM_STR, 949, "RTRIM$") \
  X(KW_RUN, 781, "RUN") \
  X(KW_SCREEN, 1019, "SCREEN") \
  X(KW_SEEK, 782, "SEEK") \
  X(KW_SEG, 1020, "SEG") \
  X(KW_SELECT, 783, "SELECT") \
  X(KW_SGN, 960, "SGN") \
  X(KW_SHARED, 1018, "SHARED") \
  X(KW_SHELL, 784, "SHELL") \
  X(KW_SIN, 961, "SIN") \
  X(KW_SINGLE, 402, "SINGLE") \
  X(KW_SLEEP, 785, "SLEEP") \
  X(KW_SOUND, 1043, "SOUND") \
  X(KW_SPACE_STR, 962, "SPACE$") \
  X(KW_SQR, 963, "SQR") \
  X(KW_STACK, 2010, "STACK") \
  X(KW_STATIC, 786, "STATIC") \
  X(KW_STEP, 1023, "STEP") \
  X(KW_STOP, 787, "STOP") \
  X(KW_STR_STR, 964, "STR$") \
  X(KW_STRING, 404, "STRING") \
  X(KW_STRING_STR, 965, "STRING$") \
  X(KW_SUB, 608, "SUB") \
  X(KW_SWAP, 788, "SWAP") \
  X(KW_SYS, 990, "SYS") \
  X(KW_SYSTEM, 1044, "SYSTEM") \
  X(KW_TAB, 966, "TAB") \
  X(KW_TAN, 967, "TAN") \
  X(KW_THEN, 1024, "THEN") \
  X(KW_TIME_STR, 968, "TIME$") \
  X(KW_TIMER, 789, "TIMER") \
  X(KW_TO, 1025, "TO") \
  X(KW_TYPE, 609, "TYPE") \
  X(KW_UCASE_STR, 969, "UCASE$") \
  X(KW_UNTIL, 1026, "UNTIL") \
  X(KW_USING, 1027, "USING") \
  X(KW_VAL, 970, "VAL") \
  X(KW_VARPTR, 971, "VARPTR") \
  X(KW_VIEW, 790, "VIEW") \
  X(KW_WAIT, 792, "WAIT") \
  X(KW_WARNINGS, 2011, "WARNINGS") \
  X(KW_WEND, 793, "WEND") \
  X(KW_WHILE, 794, "WHILE") \
  X(KW_WIDTH, 795, "WIDTH") \
  X(KW_WINDOW, 796, "WINDOW") \
  X(KW_WRITE, 797, "WRITE") \
  X(KW_XOR, 502, "XOR")

// X(id, code, first word, second word): two words scanned as one token.
#define TW_COMPOUND_KEYWORDS(X)                      \
  X(KW_END_SUB, 602, "END", "SUB")                   \
  X(KW_END_FUNCTION, 603, "END", "FUNCTION")         \
  X(KW_END_TYPE, 604, "END", "TYPE")                 \
  X(KW_END_IF, 1009, "END", "IF")                    \
  X(KW_END_SELECT, 1010, "END", "SELECT")            \
  X(KW_EXIT_FUNCTION, 605, "EXIT", "FUNCTION")       \
  X(KW_EXIT_SUB, 606, "EXIT", "SUB")                 \
  X(KW_EXIT_DO, 732, "EXIT", "DO")                   \
  X(KW_EXIT_FOR, 733, "EXIT", "FOR")                 \
  X(KW_EXIT_WHILE, 734, "EXIT", "WHILE")             \
  X(KW_LINE_INPUT, 749, "LINE", "INPUT")             \
  X(KW_ON_ERROR, 755, "ON", "ERROR")                 \
  X(KW_ON_KEY, 756, "ON", "KEY")                     \
  X(KW_ON_TIMER, 757, "ON", "TIMER")                 \
  X(KW_VIEW_PRINT, 791, "VIEW", "PRINT")

// Every token code by name. Parsers compare token_kind() with these.
enum token_code : int16_t {
// The macro uses only the id and the code; the variadic tail soaks up the text, or the two words
// of a compound keyword, so this one macro fits both the three-argument and the four-argument
// lists. Each entry becomes "id = code,", and the comma left after the last entry is allowed in an
// enum.
#define TW_TOKEN_ENUM(id, code, ...) id = code,
  // Every enumerator gets its code explicitly, so the order of the three lists changes no value.
  // The lists share one code space and interleave: TK_COMMA (1004) sits between KW_CASE (1003) and
  // TK_RPAREN (1005), and KW_ELSE (1007) follows TK_DOT (1006).
  TW_LEXER_TOKENS(TW_TOKEN_ENUM)
  TW_KEYWORDS(TW_TOKEN_ENUM)
  TW_COMPOUND_KEYWORDS(TW_TOKEN_ENUM)
#undef TW_TOKEN_ENUM
};

// Each keyword entry expands to "+1" after the leading 0, so the initializer reads 0 +1 +1 ...
// with one term per entry of TW_KEYWORDS. Compound keywords and lexer tokens are not counted. The
// helper macro takes exactly three parameters, so it can only expand the three-argument keyword
// list.
constexpr int KEYWORD_COUNT = 0
#define TW_KEYWORD_COUNT(id, code, text) +1
    TW_KEYWORDS(TW_KEYWORD_COUNT)
#undef TW_KEYWORD_COUNT
    ;
// Adding a keyword to TW_KEYWORDS without changing this number stops the build. For example, a
// 176th entry makes KEYWORD_COUNT 176 and fails the assertion, so the count and the list must be
// changed together.
static_assert(KEYWORD_COUNT == 175, "the language has 175 keywords");
