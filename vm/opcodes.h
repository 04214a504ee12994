// The TVM opcode list: one X-macro drives the enum, the info table, the
// interpreter's cases, the disassembler and the test assembler.
#pragma once
#include <array>
#include <cstdint>

// Inline operand sizes that are not a byte count: the instruction carries a table.
constexpr int8_t OPERAND_RANGE_TABLE = -1;  // lo, hi, hi-lo+1 targets, default
constexpr int8_t OPERAND_KEY_TABLE = -2;    // n, n (key, target) pairs, (0, default)

// X(name, byte, inline operand bytes), in byte order; the stack effect on the right.
#define TVM_OPCODES(X)                                                          \
  X(NOP, 0x02, 0)                     /* nothing                            */  \
  X(BREAK, 0x03, 0)                   /* raises ERR_BREAKPOINT              */  \
  X(HALT, 0x04, 0)                    /* ERR_PROGRAM_TERMINATED, the end    */  \
  X(PUSH8, 0x05, 1)                   /* -- L zero-extended                 */  \
  X(PUSH16, 0x06, 2)                  /* -- L sign-extended                 */  \
  X(PUSH32, 0x07, 4)                  /* -- L                               */  \
  X(PUSH64, 0x08, 0)                  /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(PUSHSNG, 0x09, 4)                 /* -- S                               */  \
  X(PUSHDBL, 0x0A, 8)                 /* -- D                               */  \
  X(RESERVE, 0x0B, 4)                 /* -- n zero bytes                    */  \
  X(FRAMEADDR, 0x0C, 4)               /* -- L: FP + signed offset           */  \
  X(DROP1, 0x10, 0)                   /* drops 1 byte                       */  \
  X(DROP2, 0x11, 0)                   /* drops 2 bytes                      */  \
  X(DROP4, 0x12, 0)                   /* x --                               */  \
  X(DROP8, 0x13, 0)                   /* d --                               */  \
  X(DROPN, 0x14, 4)                   /* drops n bytes                      */  \
  X(DUP4, 0x15, 0)                    /* x -- x x                           */  \
  X(DUP8, 0x16, 0)                    /* d -- d d                           */  \
  X(SWAP44, 0x17, 0)                  /* x y -- y x                         */  \
  X(SWAP88, 0x18, 0)                  /* d e -- e d                         */  \
  X(SWAP48, 0x19, 0)                  /* x d -- d x                         */  \
  X(SWAP84, 0x1A, 0)                  /* d x -- x d                         */  \
  X(LOAD8, 0x20, 0)                   /* addr -- L zero-extended            */  \
  X(LOAD16, 0x21, 0)                  /* addr -- L sign-extended            */  \
  X(LOAD32, 0x22, 0)                  /* addr -- x                          */  \
  X(LOAD64, 0x23, 0)                  /* addr -- d                          */  \
  X(STORE8, 0x24, 0)                  /* addr x --                          */  \
  X(STORE16, 0x25, 0)                 /* addr x --                          */  \
  X(STORE32, 0x26, 0)                 /* addr x --                          */  \
  X(STORE64, 0x27, 0)                 /* addr d --                          */  \
  X(CVTLQ, 0x30, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTLS, 0x31, 0)                   /* L -- S nearest                     */  \
  X(CVTLD, 0x32, 0)                   /* L -- D exact                       */  \
  X(CVTQL, 0x33, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTQS, 0x34, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTQD, 0x35, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTSL, 0x36, 0)                   /* S -- L nearest even                */  \
  X(CVTSQ, 0x37, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTSD, 0x38, 0)                   /* S -- D exact                       */  \
  X(CVTDL, 0x39, 0)                   /* D -- L nearest even                */  \
  X(CVTDQ, 0x3A, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CVTDS, 0x3B, 0)                   /* D -- S nearest                     */  \
  X(IDIVFIXS, 0x3C, 0)                /* S -- S truncated quotient          */  \
  X(IDIVFIXD, 0x3D, 0)                /* D -- D truncated quotient          */  \
  X(ADDL, 0x40, 0)                    /* a b -- a+b, wraps                  */  \
  X(ADDQ, 0x41, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(ADDS, 0x42, 0)                    /* a b -- a+b                         */  \
  X(ADDD, 0x43, 0)                    /* a b -- a+b                         */  \
  X(SUBL, 0x44, 0)                    /* a b -- a-b, wraps                  */  \
  X(SUBQ, 0x45, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(SUBS, 0x46, 0)                    /* a b -- a-b                         */  \
  X(SUBD, 0x47, 0)                    /* a b -- a-b                         */  \
  X(MULL, 0x48, 0)                    /* a b -- a*b, low 32 bits            */  \
  X(MULQ, 0x49, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(MULS, 0x4A, 0)                    /* a b -- a*b                         */  \
  X(MULD, 0x4B, 0)                    /* a b -- a*b                         */  \
  X(DIVL, 0x4C, 0)                    /* a b -- a/b truncated; 0 by zero    */  \
  X(DIVQ, 0x4D, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(DIVS, 0x4E, 0)                    /* a b -- a/b; 0 by zero              */  \
  X(DIVD, 0x4F, 0)                    /* a b -- a/b; 0 by zero              */  \
  X(MODL, 0x50, 0)                    /* a b -- remainder, sign of a        */  \
  X(MODQ, 0x51, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(MODS, 0x52, 0)                    /* a b -- remainder, sign of a        */  \
  X(MODD, 0x53, 0)                    /* a b -- remainder, sign of a        */  \
  X(POWS, 0x54, 0)                    /* a b -- a^b                         */  \
  X(POWD, 0x55, 0)                    /* a b -- a^b                         */  \
  X(NEGL, 0x56, 0)                    /* a -- -a, wraps                     */  \
  X(NEGQ, 0x57, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(NEGS, 0x58, 0)                    /* a -- -a                            */  \
  X(NEGD, 0x59, 0)                    /* a -- -a                            */  \
  X(ANDL, 0x5A, 0)                    /* a b -- a AND b                     */  \
  X(ANDQ, 0x5B, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(ORL, 0x5C, 0)                     /* a b -- a OR b                      */  \
  X(ORQ, 0x5D, 0)                     /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(XORL, 0x5E, 0)                    /* a b -- a XOR b                     */  \
  X(XORQ, 0x5F, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(NOTL, 0x60, 0)                    /* a -- NOT a                         */  \
  X(NOTQ, 0x61, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(NOTS, 0x62, 0)                    /* a -- NOT (a as 64-bit integer)     */  \
  X(NOTD, 0x63, 0)                    /* a -- NOT (a as 64-bit integer)     */  \
  X(SIGNL, 0x64, 0)                   /* a -- L: -1 below 0, else 1         */  \
  X(SIGNQ, 0x65, 0)                   /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(SIGNS, 0x66, 0)                   /* a -- L: -1 below 0, else 1         */  \
  X(SIGND, 0x67, 0)                   /* a -- L: -1 below 0, else 1         */  \
  X(CMPL, 0x68, 0)                    /* a b -- L: -1, 0 or 1               */  \
  X(CMPQ, 0x69, 0)                    /* raises ERR_FEATURE_UNAVAILABLE     */  \
  X(CMPS, 0x6A, 0)                    /* a b -- L: -1, 0 or 1; NaN 0        */  \
  X(CMPD, 0x6B, 0)                    /* a b -- L: -1, 0 or 1; NaN 0        */  \
  X(EQZ, 0x70, 0)                     /* a -- L: a = 0                      */  \
  X(NEZ, 0x71, 0)                     /* a -- L: a <> 0                     */  \
  X(LTZ, 0x72, 0)                     /* a -- L: a < 0                      */  \
  X(LEZ, 0x73, 0)                     /* a -- L: a <= 0                     */  \
  X(GTZ, 0x74, 0)                     /* a -- L: a > 0                      */  \
  X(GEZ, 0x75, 0)                     /* a -- L: a >= 0                     */  \
  X(JMP, 0x80, 0)                     /* target --                          */  \
  X(JZ, 0x81, 0)                      /* cond target --                     */  \
  X(JNZ, 0x82, 0)                     /* cond target --                     */  \
  X(JTAB, 0x83, OPERAND_RANGE_TABLE)  /* v --                               */  \
  X(JSEL, 0x84, OPERAND_KEY_TABLE)    /* v --                               */  \
  X(CALL, 0x86, 0)                    /* target -- ret                      */  \
  X(CALLTAB, 0x87, OPERAND_RANGE_TABLE) /* v -- ret                         */  \
  X(CALLSEL, 0x88, OPERAND_KEY_TABLE) /* v -- ret                           */  \
  X(RET, 0x89, 0)                     /* ret --                             */  \
  X(RETN, 0x8A, 4)                    /* ret args --                        */  \
  X(ENTER, 0x8B, 0)                   /* -- fp, then FP = SP                */  \
  X(LEAVE, 0x8C, 0)                   /* fp --, FP = fp                     */  \
  X(ESC, 0x90, 2)                     /* the escape service's own effect    */

enum class op : uint8_t {
#define TVM_OP_ENUM(id, byte, size) id = byte,
  TVM_OPCODES(TVM_OP_ENUM)
#undef TVM_OP_ENUM
};

struct opcode_info {
  const char* name;     // nullptr: the byte is not an opcode
  int8_t operand_size;  // inline bytes, or OPERAND_RANGE_TABLE / OPERAND_KEY_TABLE
};

// Never defined: called only while the table is built at compile time, where a call of
// a function that is not constexpr stops the build (and needs no exceptions).
void two_opcodes_one_byte();
constexpr std::array<opcode_info, 256> make_opcode_table() {
  std::array<opcode_info, 256> table{};
#define TVM_OP_INFO(id, byte, size)                               \
  if (table[byte].name != nullptr) two_opcodes_one_byte();      \
  table[byte] = opcode_info{#id, size};
  TVM_OPCODES(TVM_OP_INFO)
#undef TVM_OP_INFO
  return table;
}
inline constexpr std::array<opcode_info, 256> opcode_table = make_opcode_table();

constexpr const opcode_info& info_of(op code) { return opcode_table[static_cast<uint8_t>(code)]; }
