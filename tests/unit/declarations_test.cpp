// Declarations and procedures: what each form accepts, what it refuses and with which
// error, and the code of the forms whose exact shape matters.
#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen/emitter.h"
#include "compiler/linker/linker.h"
#include "tests/support/compile_helpers.h"
#include "vm/error.h"

namespace {

// Each case pairs a complete program text with the error number compile_source must return for it;
// the three case lists below all feed the one parameterized test, so adding a case only takes a
// new line in a Values list.
struct declaration_case {
  // Statements are separated by "\n", and several cases depend on their order, such as a use of
  // a(3) that comes before DIM a(5).
  const char* source;
  int error;  // 0: compiles
};

// The fixture adds nothing of its own; it exists so INSTANTIATE_TEST_SUITE_P can attach several
// named case lists to are_reported.
class declaration_errors : public testing::TestWithParam<declaration_case> {};

TEST_P(declaration_errors, are_reported) {
  // The source is printed on failure because the instance names alone do not tell which of the
  // many cases broke.
  EXPECT_EQ(compile_source(GetParam().source), GetParam().error) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    dim_and_types, declaration_errors,
    testing::Values(
        declaration_case{"DIM a(10), b(1 TO 5, 3), c(n% + 1)", 0},
        declaration_case{"DIM x\nDIM x", ERR_DUPLICATE_DEFINITION},
        declaration_case{"DIM a(10)\nDIM a(5)", ERR_DUPLICATE_DEFINITION},
        declaration_case{"DIM a(10)\nDIM a", 0},  // the scalar and the array coexist
        declaration_case{"a(3) = 1\nDIM a(5)", ERR_DUPLICATE_DEFINITION},
        declaration_case{"DIM a(10)\nREDIM a(5)", 0},
        declaration_case{"REDIM fresh(5)", 0},
        declaration_case{"DIM a(10)\nREDIM a(5, 5)", ERR_INVALID_SUBSCRIPT},
        declaration_case{"DIM a(2, 2)\nPRINT a(1, 1, 1)", ERR_INVALID_SUBSCRIPT},
        declaration_case{"x = 1\nREDIM x", ERR_DUPLICATE_DEFINITION},
        declaration_case{"DIM a()", ERR_SYNTAX},
        declaration_case{"DIM a(1 5)", ERR_SYNTAX},
        declaration_case{"DIM n% AS INTEGER", ERR_TYPE_MISMATCH},
        declaration_case{"DIM s AS STRING * 20, t AS STRING", 0},
        declaration_case{"DIM s AS STRING * x", ERR_SYNTAX},
        declaration_case{"DIM s AS STRING * 0", ERR_SYNTAX},
        declaration_case{"DIM s AS STRING * 32767", 0},
        declaration_case{"DIM s AS STRING * 32768", ERR_SYNTAX},
        declaration_case{"DIM v AS ANY", ERR_SYNTAX},
        declaration_case{"DIM v AS nothing", ERR_SYNTAX},
        declaration_case{"DIM a.b", ERR_INVALID_IDENTIFIER},
        declaration_case{"COMMON SHARED x\nDIM SHARED y", 0},
        declaration_case{"DEFINT A-C, X\nDEFSTR S-S", 0},
        declaration_case{"DEFINT C-A", ERR_SYNTAX},
        declaration_case{"DEFINT AB", ERR_SYNTAX},
        declaration_case{"DEFINT A-", ERR_SYNTAX},
        declaration_case{"DEFINT A%", ERR_SYNTAX},
        declaration_case{"TYPE t\nx AS INTEGER\nEND TYPE\nDIM v AS t", 0},
        declaration_case{"TYPE t\nTYPE u", ERR_SYNTAX},
        declaration_case{"END TYPE", ERR_SYNTAX},
        declaration_case{"TYPE t\nx AS t\nEND TYPE", ERR_SYNTAX},
        declaration_case{"TYPE t\nx%\nEND TYPE", ERR_SYNTAX},
        declaration_case{"TYPE t\nx% AS INTEGER\nEND TYPE", ERR_TYPE_MISMATCH},
        declaration_case{"TYPE t\nx AS INTEGER\nx AS LONG\nEND TYPE", ERR_DUPLICATE_DEFINITION},
        // a member may be written with the suffix of its own type only
        declaration_case{"TYPE t\nn AS INTEGER\nEND TYPE\nDIM r AS t\nr.n% = 1: r.n = r.n%", 0},
        declaration_case{"TYPE t\nn AS INTEGER\nEND TYPE\nDIM r AS t\nr.n& = 1", ERR_UNDEFINED_SYMBOL},
        declaration_case{"x = 1\nTYPE x\nEND TYPE", ERR_DUPLICATE_DEFINITION},
        declaration_case{"PRAGMA STACK 64\nPRAGMA STACK = 8\nPRAGMA WARNINGS OFF", 0},
        declaration_case{"PRAGMA STACK x", ERR_SYNTAX},
        declaration_case{"PRAGMA STACK -1", ERR_SYNTAX},
        declaration_case{"PRAGMA IMPLICIT MAYBE", ERR_SYNTAX},
        declaration_case{"PRAGMA SOMETHING 1, \"2\": PRINT", 0},
        declaration_case{"PRAGMA IMPLICIT OFF\nx = 1", ERR_UNDEFINED_SYMBOL},
        declaration_case{"PRAGMA IMPLICIT OFF\nDIM x\nx = 1", 0}));

// A DECLARE must agree with its SUB or FUNCTION in parameter count, BYVAL and types, but the names
// may differ and AS ANY in the DECLARE matches any type; AS ANY in a SUB header itself is a syntax
// error. A SUB may hold a complete TYPE but no other SUB, FUNCTION, DECLARE or DEF FN, and a FOR
// left open across a SUB boundary is ERR_BLOCK_LEFT_OPEN either way round.
INSTANTIATE_TEST_SUITE_P(
    procedures, declaration_errors,
    testing::Values(
        declaration_case{"DECLARE SUB s (INTEGER, STRING)\nCALL s(1, \"a\")\nSUB s (a%, b$)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (BYVAL INTEGER, BYVAL STRING)\nSUB s (BYVAL a%, BYVAL b$)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (BYVAL INTEGER)\nSUB s (a%)\nEND SUB", ERR_DECLARATION_MISMATCH},
        declaration_case{"DECLARE SUB s (BYVAL STRING * 4)", ERR_SYNTAX},
        declaration_case{"DECLARE SUB s (x)\nDECLARE SUB s (x)", ERR_DUPLICATE_DEFINITION},
        declaration_case{"DECLARE TYPE s", ERR_SYNTAX},
        declaration_case{"DECLARE FUNCTION f% AS INTEGER", ERR_TYPE_MISMATCH},
        declaration_case{"DECLARE SUB s (a AS LONG)\nSUB s (b AS LONG)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (a AS ANY)\nSUB s (b$)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (a AS LONG)\nSUB s (a%)\nEND SUB", ERR_DECLARATION_MISMATCH},
        declaration_case{"DECLARE SUB s (a, b)\nSUB s (a)\nEND SUB", ERR_DECLARATION_MISMATCH},
        declaration_case{"DECLARE SUB s (a)\nSUB s (a, b)\nEND SUB", ERR_DECLARATION_MISMATCH},
        declaration_case{"DECLARE FUNCTION f& ()\nFUNCTION f% ()\nEND FUNCTION", 0},
        declaration_case{"DECLARE FUNCTION f ()\nSUB f\nEND SUB", ERR_DECLARATION_MISMATCH},
        declaration_case{"DECLARE SUB s (a() AS INTEGER)\nSUB s (b() AS INTEGER)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (a() AS ANY)\nSUB s (b() AS LONG)\nEND SUB", 0},
        declaration_case{"DECLARE SUB s (a() AS LONG)\nSUB s (b AS LONG)\nEND SUB",
                         ERR_DECLARATION_MISMATCH},
        declaration_case{"SUB s (a, a)\nEND SUB", ERR_DUPLICATE_DEFINITION},
        declaration_case{"SUB s (a AS ANY)\nEND SUB", ERR_SYNTAX},
        declaration_case{"SUB s (a(3))\nEND SUB", ERR_SYNTAX},
        declaration_case{"SUB s\nSUB t\nEND SUB", ERR_SYNTAX},
        declaration_case{"SUB s\nFUNCTION t\nEND FUNCTION", ERR_SYNTAX},
        declaration_case{"SUB s\nDECLARE SUB t\nEND SUB", ERR_SYNTAX},
        declaration_case{"SUB s\nEND SUB\nSUB s\nEND SUB", ERR_DUPLICATE_DEFINITION},
        declaration_case{"END SUB", ERR_SYNTAX},
        declaration_case{"EXIT SUB", ERR_SYNTAX},
        declaration_case{"SUB s\nEXIT FUNCTION\nEND SUB", ERR_SYNTAX},
        declaration_case{"FUNCTION f\nEXIT SUB\nEND FUNCTION", ERR_SYNTAX},
        declaration_case{"SUB s\nFOR i = 1 TO 2\nEND SUB", ERR_BLOCK_LEFT_OPEN},
        declaration_case{"FOR i = 1 TO 2\nSUB s\nEND SUB\nNEXT", ERR_BLOCK_LEFT_OPEN},
        declaration_case{"SUB s\nTYPE t\nx AS INTEGER\nEND TYPE\nEND SUB", 0},
        declaration_case{"SUB s\nTYPE t\nEND SUB", ERR_SYNTAX},
        declaration_case{"SUB s\nPRINT 1", ERR_BLOCK_LEFT_OPEN},
        declaration_case{"FUNCTION f", ERR_BLOCK_LEFT_OPEN},
        declaration_case{"TYPE t\nx AS INTEGER", ERR_BLOCK_LEFT_OPEN},
        declaration_case{"FUNCTION f$ AS STRING\nEND FUNCTION", ERR_TYPE_MISMATCH},
        declaration_case{"FUNCTION f AS STRING * 4\nEND FUNCTION", ERR_TYPE_MISMATCH},
        declaration_case{"DEF FNSQ(X) = X * X\nPRINT FNSQ(2)", 0},
        declaration_case{"DEF FN(X) = X", ERR_INVALID_IDENTIFIER},
        declaration_case{"DEF SQ(X) = X", ERR_INVALID_IDENTIFIER},
        declaration_case{"DEF FNA$(X) = X", ERR_TYPE_MISMATCH},
        declaration_case{"SUB s\nDEF FNA(X) = X\nEND SUB", ERR_SYNTAX},
        declaration_case{"FOR i = 1 TO 2\nDEF FNA(X) = X\nNEXT", 0}));

// A bare call takes its arguments without parentheses and CALL takes them inside them, and the
// counts must match exactly. An INTEGER variable passed to a LONG parameter is a type mismatch,
// yet i% + 0 and (i%) compile because they are expressions rather than the variable itself.
INSTANTIATE_TEST_SUITE_P(
    calls, declaration_errors,
    testing::Values(
        declaration_case{"SUB s (a, b)\nEND SUB\ns 1, 2\nCALL s(1, 2)", 0},
        declaration_case{"SUB s (a, b)\nEND SUB\nCALL s 1, 2", ERR_SYNTAX},
        declaration_case{"SUB s (a, b)\nEND SUB\nCALL s(1)", ERR_SYNTAX},
        declaration_case{"SUB s (a, b)\nEND SUB\nCALL s(1, 2, 3)", ERR_SYNTAX},
        declaration_case{"SUB s\nEND SUB\nCALL s()\nCALL s\ns", 0},
        declaration_case{"SUB s\nEND SUB\ns ()", ERR_SYNTAX},
        declaration_case{"CALL nowhere", ERR_UNDEFINED_SYMBOL},
        declaration_case{"x = 1\nCALL x", ERR_NOT_CALLABLE},
        declaration_case{"FUNCTION f\nEND FUNCTION\nCALL f", ERR_NOT_CALLABLE},
        declaration_case{"FUNCTION f\nEND FUNCTION\nf", ERR_NOT_CALLABLE},
        declaration_case{"CALL 5", ERR_SYNTAX},
        declaration_case{"SUB s (x AS LONG)\nEND SUB\nCALL s(i&)\nCALL s(i% + 0)\nCALL s((i%))", 0},
        declaration_case{"SUB s (x AS LONG)\nEND SUB\nCALL s(i%)", ERR_TYPE_MISMATCH},
        declaration_case{"SUB s (x AS ANY)\nEND SUB", ERR_SYNTAX},
        declaration_case{"DECLARE SUB s (x AS ANY)\nCALL s(i%)\nCALL s(a$)\nSUB s (x%)\nEND SUB", 0},
        declaration_case{"SUB s (v() AS INTEGER)\nEND SUB\nDIM a%(3)\nCALL s(a%())", 0},
        declaration_case{"SUB s (v() AS INTEGER)\nEND SUB\nDIM a&(3)\nCALL s(a&())", ERR_TYPE_MISMATCH},
        declaration_case{"SUB s (v() AS INTEGER)\nEND SUB\nCALL s(a%)", ERR_TYPE_MISMATCH},
        declaration_case{"SUB s (t$)\nEND SUB\nDIM f AS STRING * 3\nCALL s(f)", 0},
        declaration_case{"SUB s\nEND SUB\nx = s", ERR_TYPE_MISMATCH}));

// Records nested ten wide per level grow past the store: refused before any size wraps.
TEST(declaration_limits, records_larger_than_the_store_are_refused) {
  // The base record is 30000 bytes and each level holds ten of the one below, so t5 would be 30000
  // * 10^5 = 3,000,000,000 bytes, far beyond the store.
  std::string source = "TYPE t0\nx AS STRING * 30000\nEND TYPE\n";
  for (int level = 1; level <= 5; ++level) {
    source += "TYPE t" + std::to_string(level) + "\n";
    // Each member names the previous level's type, so every level is ten times the size of the
    // last.
    for (int m = 0; m < 10; ++m)
      source += "m" + std::to_string(m) + " AS t" + std::to_string(level - 1) + "\n";
    // Each TYPE is closed before the next opens, since TYPE blocks cannot nest (see the "TYPE
    // t\nTYPE u" case).
    source += "END TYPE\n";
  }
  // The whole program must fail with ERR_MEMORY rather than compile with a size that has wrapped.
  EXPECT_EQ(compile_source(source), ERR_MEMORY);
  // Two 30000-byte records in one SUB, 60000 bytes together, still compile, so a large frame alone
  // is not refused.
  EXPECT_EQ(compile_source("TYPE t\nx AS STRING * 30000\nEND TYPE\nSUB s\nDIM a AS t, b AS t\nEND SUB"), 0);
}

// Procedure frames and calls, where the exact code is the contract with the machine.
std::string listing_of(const std::string& source) {
  // A failed compile is reported here, but the listing is still returned so the find checks below
  // can print it.
  EXPECT_EQ(compile_source(source), 0) << source;
  // The listing is searched with find, so each pattern must appear as one unbroken run of ";
  // "-separated instructions, wherever it sits in the program.
  return program_listing();
}

// In the epilogue, the value at FRAMEADDR 0 is copied to the result slot at FRAMEADDR 16, DROPN 4
// discards four bytes before LEAVE, and RETN 8 drops the two 4-byte argument addresses, leaving
// the reserved result on top for the caller's STORE32.
TEST(declaration_code, a_function_call_reserves_its_result_and_passes_addresses) {
  const std::string code =
      listing_of("FUNCTION f& (a AS LONG, b AS LONG)\nf& = a\nEND FUNCTION\nx& = f&(y&, 2)");
  // result slot, y& by reference, 2 through a LONG temporary, then the call
  EXPECT_NE(code.find("PUSH32 0; RESERVE 4; PUSH32 0; PUSH16 2; PUSH32 0; SWAP44; STORE32; "
                      "PUSH32 0; PUSH32 0; CALL; STORE32"),
            std::string::npos)
      << code;
  // the result goes to the slot above the two arguments
  EXPECT_NE(code.find("FRAMEADDR 16; FRAMEADDR 0; LOAD32; STORE32; DROPN 4; LEAVE; RETN 8"),
            std::string::npos)
      << code;
}

TEST(declaration_code, dim_pushes_bounds_then_count_and_element_size) {
  const std::string code = listing_of("DIM a(1 TO 3, 4) AS LONG");
  // The single bound 4 becomes 0 TO 4: PUSH16 4 then PUSH16 0 and SWAP44 put the lower bound below
  // the upper, matching the lower-then-upper order ESC_ARRAY_DIM pops. Then come count 2 and
  // element size 4 for LONG, and the returned descriptor is stored into a.
  EXPECT_NE(code.find("PUSH16 1; PUSH16 3; PUSH16 4; PUSH16 0; SWAP44; PUSH32 2; PUSH32 4; "
                      "ESC ESC_ARRAY_DIM; PUSH32 0; SWAP44; STORE32"),
            std::string::npos)
      << code;
}

TEST(declaration_code, redim_clears_and_passes_the_count_it_was_given) {
  // two dimensions reserved, one given: the count pushed must be 1
  const std::string code = listing_of("DIM a$(2, 2)\nREDIM a$(5)");
  // The order is what matters: the old strings are freed using the old count and data, the array
  // is cleared, ESC_ARRAY_REDIM runs with count 1, and only then does ESC_STR_NEW_N create strings
  // for the new count. Swapping the free and the redim would free the wrong number of strings.
  EXPECT_NE(code.find("PUSH16 5; PUSH16 0; SWAP44; "
                      "PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; ESC ESC_ARRAY_DATA; "
                      "ESC ESC_STR_FREE_N; PUSH32 0; LOAD32; ESC ESC_ARRAY_CLEAR; "
                      "PUSH32 1; PUSH32 0; LOAD32; ESC ESC_ARRAY_REDIM; "
                      "PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; ESC ESC_ARRAY_DATA; "
                      "ESC ESC_STR_NEW_N"),
            std::string::npos)
      << code;
}

TEST(declaration_code, exit_sub_jumps_to_the_epilogue_that_drops_the_arguments) {
  const std::string code = listing_of("SUB s (a%, b%)\nEXIT SUB\nEND SUB");
  // The pattern starts at the HALT before the SUB's ENTER. EXIT SUB is a JMP to the shared
  // epilogue, whose RETN 8 drops the two INTEGER arguments at 4 bytes each.
  EXPECT_NE(code.find("HALT; ENTER; ESC ESC_STATEMENT_END; PUSH32 0; JMP; "
                      "ESC ESC_STATEMENT_END; LEAVE; RETN 8"),
            std::string::npos)
      << code;
}

TEST(declaration_code, pragma_stack_sets_kilobytes) {
  ASSERT_EQ(compile_source("PRAGMA STACK 64"), 0);
  EXPECT_EQ(compiled_program_record().stack_size, 64 * 1024);
}

}  // namespace
