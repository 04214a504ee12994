// Statement and control-flow compilation: code shapes where the exact code matters,
// the errors of each statement, and the speed of compiling a long program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/compile_helpers.h"
#include "vm/error.h"

namespace {

// One exact-code case: source is a whole program and code is the disassembly that
// last_statement_code must return for its final statement, each op with its operands, joined by ";
// ". The check is plain string equality, so any change in op choice, order, operand or spacing
// fails the case.
struct shape_case {
  const char* source;
  const char* code;
};

class statement_shapes : public testing::TestWithParam<shape_case> {};

// The source is streamed after the check so a failing case names itself in the output.
TEST_P(statement_shapes, emit_the_expected_code) {
  EXPECT_EQ(last_statement_code(GetParam().source), GetParam().code) << GetParam().source;
}

// How to read the cases: PRINT, WRITE and WIDTH start with PUSH16 -1 as the file number, and each
// item is pushed over a DUP4 copy of that number so the escape finds it on top. The line's ending
// picks the last op. No separator gives ESC_PRINT_NEWLINE, while a trailing comma gives
// ESC_PRINT_ZONE followed by DROP4 to drop the number. WRITE puts ESC_WRITE_COMMA between items.
// An omitted LOCATE argument is pushed as -1. WIDTH duplicates its value before ESC_WIDTH_SAVE.
// RETURN runs ESC_RETURN_CHECK before its RET.
INSTANTIATE_TEST_SUITE_P(
    statements, statement_shapes,
    testing::Values(
        // the file number stays under each item; a DOUBLE item is rotated past it
        shape_case{"PRINT 1; 2.5#",
                   "PUSH16 -1; DUP4; PUSH16 1; SWAP44; ESC ESC_PRINT_LONG; DUP4; PUSHSNG 2.5; "
                   "SWAP44; ESC ESC_PRINT_SINGLE; ESC ESC_PRINT_NEWLINE"},
        shape_case{"D# = 1: PRINT D#,",
                   "PUSH16 -1; DUP4; PUSH32 0; LOAD64; SWAP48; ESC ESC_PRINT_DOUBLE; DUP4; "
                   "ESC ESC_PRINT_ZONE; DROP4"},
        shape_case{"WRITE 1, 2",
                   "PUSH16 -1; DUP4; PUSH16 1; SWAP44; ESC ESC_WRITE_LONG; DUP4; "
                   "ESC ESC_WRITE_COMMA; DUP4; PUSH16 2; SWAP44; ESC ESC_WRITE_LONG; "
                   "ESC ESC_PRINT_NEWLINE"},
        shape_case{"LOCATE , 5", "PUSH16 -1; PUSH16 5; ESC ESC_LOCATE"},
        shape_case{"WIDTH 40",
                   "PUSH16 -1; PUSH16 40; DUP4; ESC ESC_WIDTH_SAVE; SWAP44; ESC ESC_WIDTH_CHANNEL"},
        shape_case{"CLS", "ESC ESC_CLS"},
        // SWAP goes through a temporary of the first variable's type
        shape_case{"SWAP A%, B!",
                   "PUSH32 0; DUP4; PUSH32 0; SWAP44; PUSH32 0; DUP4; SWAP84; PUSH32 0; SWAP44; "
                   "LOAD32; CVTSL; STORE16; LOAD16; CVTLS; STORE32; LOAD16; STORE16"},
        shape_case{"GOSUB 10: END\n10 RETURN", "ESC ESC_RETURN_CHECK; RET"},
        shape_case{"ON ERROR GOTO 0", "PUSH16 0; ESC ESC_ON_ERROR"},
        shape_case{"RESUME NEXT", "ESC ESC_RESUME_NEXT"}));

// With STEP -1 the body is never entered: I% = 1 and limit 3 give (1 - 3) * -1 = 2, which is above
// 0. Only a substring of the listing is searched, so the code around the test may change without
// failing it.
TEST(statement_code, for_loop_tests_the_sign_of_the_step) {
  ASSERT_EQ(compile_source("FOR I% = 1 TO 3 STEP -1: NEXT"), 0);
  const std::string code = program_listing();
  // (var - limit) * sign(step) > 0 ends the loop
  EXPECT_NE(code.find("LOAD16; PUSH32 0; LOAD16; SUBL; PUSH32 0; LOAD16; SIGNL; MULL; PUSH16 0; "
                      "CMPL; GTZ; PUSH32 0; JNZ"),
            std::string::npos)
      << code;
  // For a SINGLE variable the sign comes back as a LONG and is converted with CVTLS before MULS.
  // The 0 is pushed as an integer and converted too, so CMPS compares two SINGLE values.
  ASSERT_EQ(compile_source("FOR X! = 1 TO 2: NEXT"), 0);
  const std::string single = program_listing();
  EXPECT_NE(single.find("SIGNS; CVTLS; MULS; PUSH16 0; CVTLS; CMPS; GTZ"), std::string::npos)
      << single;
}

// Only the start of each table op is matched, up to its opening bracket, so the table's entries
// are not pinned down.
TEST(statement_code, on_goto_builds_a_jump_table_with_a_default) {
  EXPECT_EQ(compile_source("ON N% GOTO 10, 20\n10 PRINT\n20 PRINT"), 0);
  const std::string code = program_listing();
  EXPECT_NE(code.find("LOAD16; JTAB 1 2 ["), std::string::npos) << code;
  EXPECT_EQ(compile_source("ON N% GOSUB 10\n10 RETURN"), 0);
  const std::string gosub = program_listing();
  // the table's return address jumps past the default entry's RET
  EXPECT_NE(gosub.find("CALLTAB 1 1 ["), std::string::npos) << gosub;
  EXPECT_NE(gosub.find("JMP; RET"), std::string::npos) << gosub;
}

// One error case: compile_source must return error, with 0 meaning the program compiles. When text
// is not empty, the message written back must equal it.
struct error_case {
  const char* source;
  int error;
  const char* text;  // the error's message text, or "" for none checked
};

class statement_errors : public testing::TestWithParam<error_case> {};

TEST_P(statement_errors, are_reported) {
  std::string message;
  EXPECT_EQ(compile_source(GetParam().source, &message), GetParam().error) << GetParam().source;
  // Testing the first character skips the message check for an empty text, so only the number is
  // compared.
  if (*GetParam().text) {
    EXPECT_EQ(message, GetParam().text) << GetParam().source;
  }
}

// Beyond plain pass and fail, these cases pin down several rules. A line number of 32768 is a
// syntax error, not an undefined line. Each block left open names its own kind in the message. A
// NEXT that crosses a WHILE, or that comes with no FOR open, is invalid nesting. A condition on
// both DO and LOOP is refused. CASE ELSE must come last, and neither ELSE nor ELSEIF may follow an
// ELSE. An empty program and a trailing colon both compile.
INSTANTIATE_TEST_SUITE_P(
    control_flow, statement_errors,
    testing::Values(
        error_case{"GOTO 20", ERR_UNDEFINED_SYMBOL, "Line number 20 is undefined"},
        error_case{"GOTO 32768", ERR_SYNTAX, ""},
        error_case{"10 PRINT 1\nGOTO 10", 0, ""},
        error_case{"FOR I = 1 TO 2", ERR_BLOCK_LEFT_OPEN, "FOR without NEXT"},
        error_case{"IF A THEN\nPRINT", ERR_BLOCK_LEFT_OPEN, "IF without END IF"},
        error_case{"WHILE A", ERR_BLOCK_LEFT_OPEN, "WHILE without WEND"},
        error_case{"DO", ERR_BLOCK_LEFT_OPEN, "DO without LOOP"},
        error_case{"SELECT CASE A", ERR_BLOCK_LEFT_OPEN, "SELECT CASE without END SELECT"},
        error_case{"FOR I = 1 TO 2\nFOR J = 1 TO 2\nNEXT I\nNEXT J", ERR_INVALID_NESTING, ""},
        // NEXT of an outer loop closes the block IFs and FORs inside it, nothing else
        error_case{"FOR I = 1 TO 2\nIF A THEN\nFOR J = 1 TO 2\nNEXT I", 0, ""},
        error_case{"FOR I = 1 TO 2\nWHILE A\nNEXT I", ERR_INVALID_NESTING, ""},
        error_case{"IF A THEN\nNEXT I", ERR_INVALID_NESTING, ""},
        // a FOR left open is matched at run time only where a NEXT of its variable stands
        error_case{"FOR I = 1 TO 2\nFOR J = 1 TO 2: NEXT J", ERR_BLOCK_LEFT_OPEN, "FOR without NEXT"},
        error_case{"10 FOR I = 1 TO 2: NEXT I\nFOR I = 1 TO 3: GOTO 10", 0, ""},
        error_case{"SUB s\nFOR I = 1 TO 2: NEXT I\nFOR I = 1 TO 3\nEND SUB", 0, ""},
        error_case{"FOR I = 1 TO 2: NEXT I\nFOR I = 1 TO 3: EXIT FOR", ERR_INVALID_NESTING, ""},
        error_case{"FOR I = 1 TO 2\nWEND", ERR_INVALID_NESTING, ""},
        error_case{"DO WHILE A\nLOOP UNTIL B", ERR_SYNTAX, ""},
        error_case{"ON ERROR GOTO 0.0", ERR_SYNTAX, ""},
        error_case{"SELECT CASE A\nCASE ELSE\nCASE 1\nEND SELECT", ERR_SYNTAX, ""},
        error_case{"SELECT CASE A\nCASE 1, IS > 10\nEND SELECT", ERR_SYNTAX, ""},
        error_case{"SELECT CASE A\nCASE IS 1\nEND SELECT", ERR_SYNTAX, ""},
        error_case{"SELECT CASE A$\nCASE 1\nEND SELECT", ERR_TYPE_MISMATCH, ""},
        error_case{"IF A THEN\nELSE\nELSE\nEND IF", ERR_SYNTAX, ""},
        error_case{"IF A THEN\nELSE\nELSEIF B THEN\nEND IF", ERR_SYNTAX, ""},
        error_case{"EXIT FOR", ERR_INVALID_NESTING, ""},
        error_case{"CASE 1", ERR_INVALID_NESTING, ""},
        error_case{"FOR A$ = 1 TO 2: NEXT", ERR_TYPE_MISMATCH, ""},
        error_case{"10 PRINT\n10 PRINT", ERR_DUPLICATE_DEFINITION, ""},
        error_case{"x: PRINT\nx: PRINT", ERR_DUPLICATE_DEFINITION, ""},
        error_case{"IF A THEN 100 ELSE 200\n100 PRINT\n200 PRINT", 0, ""},
        error_case{"IF A GOTO 100\n100 PRINT", 0, ""},
        error_case{"PRINT 1: PRINT 2:", 0, ""},
        error_case{"", 0, ""}));

// A second instantiation of the same parameterized test under the prefix statements, so its cases
// report apart from the control_flow ones.
INSTANTIATE_TEST_SUITE_P(
    statements, statement_errors,
    testing::Values(error_case{"LSET A% = \"X\"", ERR_TYPE_MISMATCH, ""},
                    error_case{"RSET A$ = 5", ERR_TYPE_MISMATCH, ""},
                    error_case{"A = 1 2", ERR_SYNTAX, ""}, error_case{"5 = A", ERR_SYNTAX, ""},
                    error_case{"A(1 = 2", ERR_SYNTAX, ""},
                    error_case{"PRINT A()", ERR_SYNTAX, ""},
                    error_case{"CLS: IF A THEN CLS ELSE CLS", 0, ""},
                    error_case{"READ D#", ERR_TYPE_MISMATCH, ""},
                    error_case{"INPUT \"x\" A", ERR_SYNTAX, ""},
                    error_case{"OPEN \"f\" FOR SIDEWAYS AS 1", ERR_SYNTAX, ""},
                    error_case{"? 1", ERR_SYNTAX, ""},
                    // " _" at the end of a line continues the statement, nowhere else
                    error_case{"PRINT 1 + _\n2", 0, ""},
                    error_case{"PRINT 1 +_\n2", ERR_SYNTAX, ""},
                    error_case{"PRINT 1 + _ 2", ERR_SYNTAX, ""},
                    error_case{"PRINT 1 + _", ERR_SYNTAX, ""},
                    error_case{"PRINT \"a _\"\nPRINT ' b _\nDATA c _\nREM _", 0, ""},
                    // statements after CONST on the same line are compiled
                    error_case{"CONST A = 1: B", ERR_SYNTAX, ""},
                    error_case{"CONST A = 1: PRINT A: ' _", 0, ""},
                    // a SUB defined further on is called; an assignment to the name stays one
                    error_case{"s 1, 2\nSUB s (a, b)\nEND SUB", 0, ""},
                    error_case{"s 1\nSUB s (a, b)\nEND SUB", ERR_SYNTAX, ""},
                    error_case{"x(1) = 2\nSUB x (a)\nEND SUB", 0, ""},
                    error_case{"CALL s\nFUNCTION s\nEND FUNCTION", ERR_UNDEFINED_SYMBOL, ""},
                    // arrays of numbers inside a TYPE: literal bounds, always subscripted
                    error_case{"TYPE t\nv(2 TO 1) AS INTEGER\nEND TYPE", ERR_INVALID_SUBSCRIPT, ""},
                    error_case{"TYPE t\nv(n) AS INTEGER\nEND TYPE", ERR_SYNTAX, ""},
                    error_case{"TYPE t\nv(-2 TO 2, 3) AS DOUBLE\nEND TYPE\nDIM r AS t\nr.v(-2, 3) = 1", 0, ""},
                    error_case{"TYPE t\nv(2) AS INTEGER\nEND TYPE\nDIM r AS t\nPRINT r.v", ERR_TYPE_MISMATCH, ""},
                    error_case{"TYPE t\nv(2) AS INTEGER\nEND TYPE\nDIM r AS t\nr.v(1, 1) = 0", ERR_SYNTAX, ""}));

// A long generated program compiles; the rate is reported for comparison.
TEST(statement_speed, a_program_of_thousands_of_lines_compiles) {
  // The program repeats one 8-line block with numbered names: a labelled assignment, a FOR, a
  // single-line IF, a 4-line SELECT CASE and a WHILE. Each block has its own label L<n> and
  // variable A<n>%, so no label is defined twice and each GOSUB finds its target.
  std::string source;
  int lines = 0;
  // lines grows by 8 per block, so the loop stops after 625 blocks with exactly 5000 lines.
  for (int block = 0; lines < 5000; ++block) {
    const std::string n = std::to_string(block);
    source += "L" + n + ": A" + n + "% = " + n + " * 2 + B!\n";
    source += "FOR I = 1 TO 10 STEP 2: S$ = S$ + STR$(I): NEXT I\n";
    source += "IF A" + n + "% > 5 AND S$ <> \"x\" THEN PRINT A" + n + "%; S$ ELSE GOSUB L" + n + "\n";
    source += "SELECT CASE A" + n + "%\nCASE 1 TO 3, 7: PRINT \"low\"\nCASE ELSE: X# = X# / 3\nEND SELECT\n";
    source += "WHILE Q < 2: Q = Q + 1: WEND\n";
    lines += 8;
  }
  // Timing starts after the source is built, so only compile_source is measured.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(compile_source(source), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A clock reading of 0 would divide by zero, so 1e-9 s is used in its place.
  const double rate = lines / (seconds > 0 ? seconds : 1e-9);
  // The rate goes into the test's recorded properties and to standard output. Passing depends only
  // on the compile result.
  RecordProperty("lines_per_second", std::to_string(static_cast<long>(rate)));
  std::printf("compiled %d lines in %.3f s: %.0f lines per second\n", lines, seconds, rate);
}

}  // namespace
