// DOS-only statements: the pushes and escapes each one compiles to, their syntax errors,
// and the program flag that sends a program to the DOS runtime.
#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen/emitter.h"
#include "compiler/linker/linker.h"
#include "image/program_record.h"
#include "tests/support/compile_helpers.h"

namespace {

// The expected code is compared as a whole string, so any change in push order or any added
// instruction breaks the case.
struct shape_case {
  const char* source;
  const char* code;
};

class dos_statement_shapes : public testing::TestWithParam<shape_case> {};

TEST_P(dos_statement_shapes, emit_the_expected_code) {
  // The expected text runs on to the releases at the program's end, so each string or array the
  // statement uses adds one FREE_STR or FREE_ARRAY suffix, such as two for PAINT with T$ and B$.
  EXPECT_EQ(last_statement_code(GetParam().source), GetParam().code) << GetParam().source;
  // Every statement in this list must also set FLAG_NEEDS_DOS in the program record.
  EXPECT_EQ(compiled_program_record().flags & FLAG_NEEDS_DOS, FLAG_NEEDS_DOS) << GetParam().source;
}

// A point is mode, x, y, point number and COORD_2; an omitted optional argument is a
// 0 marker, a given one its value and a -1 marker.
#define P1 "PUSH16 1; PUSH16 0; PUSH16 0; PUSH16 1; ESC ESC_DOS_COORD_2; "
// The second point (9, 9) has point number 2; as the cases show, mode 1 is a plain point, 2 a STEP
// point and 3 a SCREEN point.
#define P2 "PUSH16 1; PUSH16 9; PUSH16 9; PUSH16 2; ESC ESC_DOS_COORD_2; "
// Loads a string variable's descriptor as a single operand.
#define STR "PUSH32 0; LOAD32; "
// the program's end releases the arrays and strings it used
#define FREE_ARRAY "; PUSH32 0; LOAD32; ESC ESC_ARRAY_FREE"
// Both FREE macros start with "; " because they follow an escape that has no trailing separator.
#define FREE_STR "; PUSH32 0; LOAD32; ESC ESC_STR_FREE"

// LINE (0,0)-(9,9),,B traces the marker rule: the omitted colour is PUSH16 0, then B is 1 with -1,
// and BF is 2. CIRCLE converts its radius with CVTSL and its INTEGER aspect variable with CVTLS,
// and CLS 0& still compiles to PUSH16 0.
INSTANTIATE_TEST_SUITE_P(
    dos, dos_statement_shapes,
    testing::Values(
        shape_case{"PSET (0, 0)", P1 "PUSH16 0; ESC ESC_DOS_PSET"},
        shape_case{"PRESET STEP(3, 4), 5",
                   "PUSH16 2; PUSH16 3; PUSH16 4; PUSH16 1; ESC ESC_DOS_COORD_2; "
                   "PUSH16 5; PUSH16 -1; ESC ESC_DOS_PRESET"},
        // the current point stands in for an omitted first point
        shape_case{"LINE -(9, 9)",
                   "PUSH16 1; ESC ESC_DOS_COORD_1; " P2
                   "PUSH16 0; PUSH16 0; PUSH16 0; ESC ESC_DOS_LINE"},
        shape_case{"LINE (0,0)-(9,9),,B", P1 P2 "PUSH16 0; PUSH16 1; PUSH16 -1; PUSH16 0; ESC ESC_DOS_LINE"},
        shape_case{"LINE (0,0)-STEP(9,9), 4, bf, &HFF",
                   P1 "PUSH16 2; PUSH16 9; PUSH16 9; PUSH16 2; ESC ESC_DOS_COORD_2; "
                   "PUSH16 4; PUSH16 -1; PUSH16 2; PUSH16 -1; PUSH16 255; PUSH16 -1; ESC ESC_DOS_LINE"},
        // radius INTEGER, three INTEGER options, the aspect SINGLE
        shape_case{"CIRCLE (0,0), 2.5, , 1, , A%",
                   P1 "PUSHSNG 2.5; CVTSL; PUSH16 0; PUSH16 1; PUSH16 -1; PUSH16 0; "
                   "PUSH32 0; LOAD16; CVTLS; PUSH16 -1; ESC ESC_DOS_CIRCLE"},
        shape_case{"PAINT (0,0)", P1 "PUSH16 0; PUSH16 0; ESC ESC_DOS_PAINT"},
        shape_case{"PAINT (0,0), 2.5, 3",
                   P1 "PUSHSNG 2.5; CVTSL; PUSH16 -1; PUSH16 3; PUSH16 -1; ESC ESC_DOS_PAINT"},
        shape_case{"PAINT (0,0), , 3", P1 "PUSH16 0; PUSH16 3; PUSH16 -1; ESC ESC_DOS_PAINT"},
        // a string paint is a tile, with a third option: the background string
        shape_case{"PAINT (0,0), T$, , B$",
                   P1 STR "PUSH16 0; " STR "PUSH16 -1; ESC ESC_DOS_PAINT_TILE" FREE_STR FREE_STR},
        shape_case{"DRAW T$", STR "ESC ESC_DOS_DRAW" FREE_STR},
        shape_case{"PLAY T$", STR "ESC ESC_DOS_PLAY" FREE_STR},
        shape_case{"SCREEN 1", "PUSH16 1; PUSH16 -1; PUSH16 0; PUSH16 0; PUSH16 0; ESC ESC_DOS_SCREEN"},
        shape_case{"SCREEN , , 2", "PUSH16 0; PUSH16 0; PUSH16 2; PUSH16 -1; PUSH16 0; ESC ESC_DOS_SCREEN"},
        shape_case{"VIEW SCREEN(0,0)-(9,9), 1",
                   "PUSH16 3; PUSH16 0; PUSH16 0; PUSH16 1; ESC ESC_DOS_COORD_2; " P2
                   "PUSH16 1; PUSH16 -1; PUSH16 0; ESC ESC_DOS_VIEW"},
        shape_case{"WINDOW (0,0)-SCREEN(9,9)",
                   P1 "PUSH16 3; PUSH16 9; PUSH16 9; PUSH16 2; ESC ESC_DOS_COORD_2; ESC ESC_DOS_WINDOW"},
        shape_case{"VIEW PRINT", "ESC ESC_DOS_VIEW_PRINT"},
        shape_case{"VIEW PRINT 2 TO 20", "PUSH16 2; PUSH16 20; ESC ESC_DOS_VIEW_PRINT_RANGE"},
        shape_case{"PALETTE", "ESC ESC_DOS_PALETTE"},
        shape_case{"PALETTE 1, 2", "PUSH16 1; PUSH16 2; ESC ESC_DOS_PALETTE_SET"},
        shape_case{"GET (0,0)-(9,9), A%", P1 P2 "PUSH32 0; LOAD32; ESC ESC_DOS_GET" FREE_ARRAY},
        shape_case{"PUT (0,0), A%", P1 "PUSH32 0; LOAD32; PUSH16 0; ESC ESC_DOS_PUT" FREE_ARRAY},
        shape_case{"PUT (0,0), A%, XOR", P1 "PUSH32 0; LOAD32; PUSH16 3; PUSH16 -1; ESC ESC_DOS_PUT" FREE_ARRAY},
        shape_case{"OUT 1, 2", "PUSH16 1; PUSH16 2; ESC ESC_DOS_OUT"},
        shape_case{"POKE 1, 2", "PUSH16 1; PUSH16 2; ESC ESC_DOS_POKE"},
        shape_case{"SOUND 440, 1", "PUSH16 440; PUSH16 1; ESC ESC_DOS_SOUND"},
        shape_case{"WAIT 100, 8", "PUSH16 100; PUSH16 8; ESC ESC_DOS_WAIT_2"},
        shape_case{"WAIT 100, 8, 1", "PUSH16 100; PUSH16 8; PUSH16 1; ESC ESC_DOS_WAIT_3"},
        shape_case{"BLOAD T$", STR "PUSH16 -1; ESC ESC_DOS_BLOAD" FREE_STR},
        shape_case{"BLOAD T$, 5", STR "PUSH16 5; ESC ESC_DOS_BLOAD" FREE_STR},
        shape_case{"BSAVE T$, 1, 2", STR "PUSH16 1; PUSH16 2; ESC ESC_DOS_BSAVE" FREE_STR},
        shape_case{"DEF SEG", "PUSH16 -1; ESC ESC_DOS_DEF_SEG"},
        shape_case{"DEF SEG = 4", "PUSH16 4; ESC ESC_DOS_DEF_SEG"},
        shape_case{"CLS 2", "PUSH16 2; ESC ESC_DOS_CLS"},
        shape_case{"CLS 0&", "PUSH16 0; ESC ESC_DOS_CLS"},
        // the DOS runtime's functions mark the program as well
        shape_case{"X& = PEEK(1) + INP(2) + POINT(3) + POINT(4, 5) + SCREEN(6, 7)",
                   "PUSH32 0; PUSH16 1; ESC ESC_DOS_PEEK; PUSH16 2; ESC ESC_DOS_INP; ADDL; "
                   "PUSH16 3; ESC ESC_DOS_POINT_1; ADDL; PUSH16 4; PUSH16 5; ESC ESC_DOS_POINT_2; "
                   "ADDL; PUSH16 6; PUSH16 7; ESC ESC_DOS_SCREEN_FN; ADDL; STORE32"}));

#undef P1
#undef P2
#undef STR
#undef FREE_ARRAY
#undef FREE_STR

// The error numbers in these cases are written as literals rather than named constants.
struct error_case {
  const char* source;
  int error;
};

class dos_statement_errors : public testing::TestWithParam<error_case> {};

// The flag is set even when the statement fails.
TEST_P(dos_statement_errors, are_reported_and_still_mark_the_program) {
  EXPECT_EQ(compile_source(GetParam().source), GetParam().error) << GetParam().source;
  // The DOS flag is read from the code generator's state rather than from a program record.
  EXPECT_TRUE(codegen.dos_required) << GetParam().source;
}

// 2026 covers each case where a string stands in for a number or a number for a string; every
// other malformed form gives 2027, including a PAINT value that is neither a number nor a string.
INSTANTIATE_TEST_SUITE_P(
    dos, dos_statement_errors,
    testing::Values(error_case{"LINE (0,0)-(10,10),,X", 2027}, error_case{"LINE (0,0)", 2027},
                    error_case{"LINE (0,0)-", 2027}, error_case{"CLS 3", 2027},
                    error_case{"CLS 1.0", 2027}, error_case{"CLS A%", 2027},
                    error_case{"CLS -1", 2027}, error_case{"INP 5", 2027},
                    error_case{"PSET 1, 2", 2027}, error_case{"PSET STEP 1", 2027},
                    error_case{"PSET SCREEN(1, 1)", 2027}, error_case{"VIEW STEP(0,0)-(1,1)", 2027},
                    error_case{"CIRCLE (1,1)", 2027}, error_case{"PUT (1,1), A%, NOT", 2027},
                    error_case{"VIEW PRINT 1, 2", 2027}, error_case{"SOUND 1", 2027},
                    error_case{"DRAW 5", 2026}, error_case{"SOUND \"A\", 1", 2026},
                    error_case{"PAINT (1,1), 1, \"x\"", 2026}, error_case{"DEF SEG = \"x\"", 2026},
                    // a paint that is neither a number nor a string
                    error_case{"PAINT (1,1), SYS(&H10C)", 2027}));

TEST(dos_statement_flag, plain_programs_stay_unmarked) {
  // A plain CLS with no argument leaves a program unmarked, even inside an IF or between other
  // statements, while CLS 2 above marks it.
  for (const char* source : {"CLS", "IF 1 THEN CLS ELSE PRINT", "PRINT 1: CLS: PRINT 2"}) {
    EXPECT_EQ(compile_source(source), 0) << source;
    EXPECT_EQ(compiled_program_record().flags & FLAG_NEEDS_DOS, 0u) << source;
  }
  // a DOS statement in a branch that never runs still marks the whole program
  EXPECT_EQ(compile_source("IF 0 THEN PSET (1, 1)\nPRINT"), 0);
  // Marking happens as the statement compiles, not as it runs.
  EXPECT_EQ(compiled_program_record().flags & FLAG_NEEDS_DOS, FLAG_NEEDS_DOS);
}

}  // namespace
