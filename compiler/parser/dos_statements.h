// The DOS runtime's graphics, sound, port and memory statements: parsed and checked in
// full, compiled to pushes and one DOS-only escape, the program marked as needing DOS.
#pragma once
#include <cstdint>

// Kinds of dos_optional_argument.
enum class dos_argument {
  integer,
  single,
  box,     // LINE's B (1) or BF (2)
  action,  // PUT's PSET 1, PRESET 2, XOR 3, OR 4, AND 5
  string,
};

// Point modes of dos_point.
constexpr int DOS_POINT_ABSOLUTE = 1;
constexpr int DOS_POINT_STEP = 2;
constexpr int DOS_POINT_SCREEN = 3;

// Compiles the statement of token and marks the program as needing DOS, whatever the
// outcome. The keyword is the current token and consumed here (for DEF SEG: SEG, DEF
// already consumed), except for KW_CLS (CLS with an argument), KW_GET and KW_PUT (the
// graphics forms), whose keyword their own statement compilers consumed.
void compile_dos_statement(int16_t token);
// [, value]: a given value is pushed followed by PUSH16 -1, an omitted one as PUSH16 0.
// With a non-zero escape a given value is followed by that escape instead, and an
// omitted one emits nothing.
void dos_optional_argument(dos_argument kind, int16_t escape);
// [prefix] (x, y): prefix is KW_STEP, or KW_SCREEN for VIEW and WINDOW. Emits the mode,
// x, y, the point number and ESC_DOS_COORD_2; an omitted point (allowed only with
// may_be_omitted) the point number and ESC_DOS_COORD_1.
void dos_point(int number, int16_t prefix, bool may_be_omitted);
