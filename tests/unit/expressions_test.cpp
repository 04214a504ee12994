// The expression compiler: precedence, balancing conversions, operations and errors,
// checked on the code it emits.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/compile_helpers.h"
#include "vm/error.h"

namespace {

struct shape_case {
  const char* source;
  const char* code;
};

class expression_shapes : public testing::TestWithParam<shape_case> {};

TEST_P(expression_shapes, emit_the_expected_code) {
  EXPECT_EQ(last_statement_code(GetParam().source), GetParam().code) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    precedence_and_types, expression_shapes,
    testing::Values(
        shape_case{"A% = 1 + 2 * 3",
                   "PUSH32 0; PUSH16 1; PUSH16 2; PUSH16 3; MULL; ADDL; STORE16"},
        // integer division stays INTEGER; "/" makes both operands SINGLE
        shape_case{"A! = 7 \\ 2", "PUSH32 0; PUSH16 7; PUSH16 2; DIVL; CVTLS; STORE32"},
        shape_case{"A! = 7 / 2",
                   "PUSH32 0; PUSH16 7; PUSH16 2; CVTLS; SWAP44; CVTLS; SWAP44; DIVS; STORE32"},
        // a < b = c is a < (b = c)
        shape_case{"A% = 1 < 2 = -1",
                   "PUSH32 0; PUSH16 1; PUSH16 2; PUSH16 1; NEGL; CMPL; EQZ; CMPL; LTZ; STORE16"},
        // the sign binds tighter than ^, and ^ is left-associative
        shape_case{"A! = -2 ^ 2",
                   "PUSH32 0; PUSH16 2; NEGL; PUSH16 2; CVTLS; SWAP44; CVTLS; SWAP44; POWS; "
                   "STORE32"},
        shape_case{"A! = 2 ^ 3 ^ 2",
                   "PUSH32 0; PUSH16 2; PUSH16 3; CVTLS; SWAP44; CVTLS; SWAP44; POWS; PUSH16 2; "
                   "CVTLS; POWS; STORE32"},
        // every level at once: looser operators wait while tighter ones are emitted
        shape_case{"A% = 1 OR 2 AND 3 = 4 + 5 * 6 - 7 AND 8",
                   "PUSH32 0; PUSH16 1; PUSH16 2; PUSH16 3; PUSH16 4; PUSH16 5; PUSH16 6; MULL; "
                   "ADDL; PUSH16 7; SUBL; CMPL; EQZ; ANDL; PUSH16 8; ANDL; ORL; STORE16"},
        // NOT binds tighter than AND
        shape_case{"A% = NOT 1 AND 2", "PUSH32 0; PUSH16 1; NOTL; PUSH16 2; ANDL; STORE16"},
        // INTEGER against DOUBLE: the deeper operand is converted in place
        shape_case{"A% = B% < C#",
                   "PUSH32 0; PUSH32 0; LOAD16; PUSH32 0; LOAD64; SWAP48; CVTLD; SWAP88; CMPD; "
                   "LTZ; STORE16"},
        shape_case{"A# = B# + C!",
                   "PUSH32 0; PUSH32 0; LOAD64; PUSH32 0; LOAD32; CVTSD; ADDD; STORE64"},
        // the sum of INTEGER and LONG keeps 32 bits until it is stored
        shape_case{"A& = B% + C&",
                   "PUSH32 0; PUSH32 0; LOAD16; PUSH32 0; LOAD32; ADDL; STORE32"},
        shape_case{"A% = 2.5", "PUSH32 0; PUSHSNG 2.5; CVTSL; STORE16"},
        shape_case{"A! = 5.5 \\ 2",
                   "PUSH32 0; PUSHSNG 5.5; PUSH16 2; CVTLS; DIVS; IDIVFIXS; STORE32"},
        shape_case{"A% = SGN(B!)", "PUSH32 0; PUSH32 0; LOAD32; PUSHSNG 0; CMPS; STORE16"}));

TEST(expression_strings, compare_and_concatenate_through_temporaries) {
  const std::string compare = last_statement_code("A% = \"A\" < \"B\"");
  EXPECT_NE(compare.find("ESC ESC_STR_COMPARE; LTZ; STORE16"), std::string::npos) << compare;
  const std::string concat = last_statement_code("A$ = \"A\" + \"B\"");
  EXPECT_NE(concat.find("ESC ESC_STR_CONCAT"), std::string::npos) << concat;
  EXPECT_NE(concat.find("ESC ESC_STR_ASSIGN"), std::string::npos) << concat;
}

struct error_case {
  const char* source;
  int error;
};

class expression_errors : public testing::TestWithParam<error_case> {};

TEST_P(expression_errors, are_reported) {
  EXPECT_EQ(compile_source(GetParam().source), GetParam().error) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    type_and_syntax, expression_errors,
    testing::Values(error_case{"A$ = \"A\" - \"B\"", ERR_SYNTAX},
                    error_case{"A = \"A\" + 1", ERR_TYPE_MISMATCH},
                    error_case{"A = -\"A\"", ERR_TYPE_MISMATCH},
                    error_case{"A% = \"X\"", ERR_TYPE_MISMATCH},
                    error_case{"A = - -B", ERR_SYNTAX}, error_case{"A = NOT NOT B", ERR_SYNTAX},
                    error_case{"A = -NOT B", ERR_SYNTAX}, error_case{"A = (1 + 2", ERR_SYNTAX},
                    error_case{"A = CVL(B$)", ERR_SYNTAX}, error_case{"A = STR$(\"x\")", ERR_TYPE_MISMATCH},
                    error_case{"A = 1 +", ERR_SYNTAX}, error_case{"A = NOT B", 0},
                    error_case{"A = NOT -B", 0}));

}  // namespace
