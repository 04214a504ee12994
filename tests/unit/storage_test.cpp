// Variable storage: where declarations land and the code that reaches, converts,
// stores, sets up and releases variables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/symbols.h"
#include "compiler/linker/linker.h"
#include "image/image_format.h"
#include "vm/disassemble.h"
#include "vm/error.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace {

// Disassembles the current code segment from offset from to its end, drops the first 10 characters
// of each line, and joins the rest with "; ". This gives the op-and-operand form the expectations
// use. Because it reads to the end, tests take code_position() just before the emit they check.
std::string code_since(uint32_t from) {
  std::istringstream lines(
      tvm_disassemble(current_context.code.base + from, current_context.code.base + current_context.code.size));
  std::string line, out;
  while (std::getline(lines, line)) {
    if (!out.empty()) out += "; ";
    out += line.substr(10);
  }
  return out;
}

// Shorthands for the scalar types used as variable and operand types below.
type_ref integer() { return scalar_type(SCALAR_INTEGER); }
type_ref long_type() { return scalar_type(SCALAR_LONG); }
type_ref single() { return scalar_type(SCALAR_SINGLE); }
type_ref double_type() { return scalar_type(SCALAR_DOUBLE); }

// Builds a new fixed-string type on each call, so two calls with the same length give two separate
// types.
type_ref fixed_string(int32_t length) {
  const type_ref type = new_type(TYPE_FIXED_STRING);
  set_type_string_length(type, length);
  return type;
}

// Appends the pair {1, -1} once per dimension. With 0 dimensions the list stays empty, which the
// link test relies on to see end_program give the array its dimension.
type_ref array_of(type_ref element, int dimensions) {
  const type_ref type = new_type(TYPE_ARRAY);
  set_type_element_type(type, element);
  for (int i = 0; i < dimensions; ++i) {
    const int32_t entry[2] = {1, -1};
    list_append(type_dimensions(type), entry);
  }
  return type;
}

// Each test starts from fresh memory, no pending errors and a new program. Code offsets and data
// and bss sizes therefore start at 0, and code_since(0) sees only that test's code.
class storage : public testing::Test {
 protected:
  void SetUp() override {
    memory_init();
    clear_all_errors();
    begin_program();
  }
  void TearDown() override { clear_all_errors(); }
};

}  // namespace

// Globals are packed with no padding: A% takes bytes 0-1, B# bytes 2-9 and C! bytes 10-13, so the
// BSS is 2 + 8 + 4 = 14 bytes.
TEST_F(storage, globals_follow_one_another_in_the_bss) {
  const symbol_ref a = declare_variable("A%", integer(), set_up::here);
  const symbol_ref b = declare_variable("B#", double_type(), set_up::here);
  const symbol_ref c = declare_variable("C!", single(), set_up::here);
  EXPECT_EQ(symbol_segment(c), SEG_BSS);
  EXPECT_EQ(symbol_offset(a), 0);
  EXPECT_EQ(symbol_offset(b), 2);
  EXPECT_EQ(symbol_offset(c), 10);
  EXPECT_EQ(codegen.bss_size, 14u);
  EXPECT_EQ(code_position(), 0u);  // numbers need no set-up
}

// Parameters take 4 bytes each whatever their type, at positive frame offsets counting down from
// the first: X% at 16, Y$ at 12, Z# at 8, making a 3 × 4 = 12-byte block. Locals go below offset 0
// by their own size: I% at -2 and D# at -10, for a frame size of 10.
TEST_F(storage, locals_go_down_the_frame_and_parameters_up) {
  const symbol_ref procedure = begin_procedure("P");
  set_procedure_result_type(procedure, none_type());
  const symbol_ref x = declare_variable("X%", integer(), set_up::here);
  const symbol_ref y = declare_variable("Y$", string_type(), set_up::here);
  const symbol_ref z = declare_variable("Z#", double_type(), set_up::here);
  end_parameters(procedure);
  EXPECT_EQ(symbol_offset(x), 16);
  EXPECT_EQ(symbol_offset(y), 12);
  EXPECT_EQ(symbol_offset(z), 8);
  EXPECT_EQ(procedure_parameter_block_size(procedure), 12);
  EXPECT_EQ(code_position(), 0u);  // parameters are never set up

  begin_procedure_body(procedure);
  const symbol_ref i = declare_variable("I%", integer(), set_up::here);
  const symbol_ref d = declare_variable("D#", double_type(), set_up::here);
  EXPECT_EQ(symbol_segment(d), SEG_FRAME);
  EXPECT_EQ(symbol_offset(i), -2);
  EXPECT_EQ(symbol_offset(d), -10);
  // A parameter's frame slot holds its argument's address.
  const uint32_t start = code_position();
  // For Y$ with ADDRESS_HANDLE, the first LOAD32 reads the argument's address from the slot and
  // the second reads the string handle stored at that address.
  emit_address(y, ADDRESS_HANDLE);
  EXPECT_EQ(code_since(start), "FRAMEADDR 0; LOAD32; LOAD32");
  end_procedure_body(procedure);
  EXPECT_EQ(procedure_frame_size(procedure), 10);
}

// A second X is refused with duplicate definition and returns a false symbol ref. A variable of
// type ANY in a plain declaration is a syntax error.
TEST_F(storage, duplicates_any_and_declaration_mismatches) {
  declare_variable("X", single(), set_up::here);
  EXPECT_FALSE(declare_variable("X", single(), set_up::here));
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);
  clear_all_errors();
  EXPECT_FALSE(declare_variable("Y", any_type(), set_up::here));
  EXPECT_EQ(current_error_number(false), ERR_SYNTAX);

  struct mismatch_case {
    const char* what;
    type_ref declared, defined;
    int defined_count;
    bool matches;
  };
  const type_ref int_array = array_of(integer(), 0);
  int n = 0;
  // Each case DECLAREs a one-parameter procedure with A of type declared, then defines it with
  // defined_count parameters of type defined. ANY matches any type, and an array of ANY matches
  // any array. Other types must be equal, and the parameter counts must match. Fresh names Q0, Q1
  // and so on keep one case's DECLARE from meeting another case's definition.
  for (const mismatch_case& c :
       {mismatch_case{"same", integer(), integer(), 1, true}, {"ANY", any_type(), string_type(), 1, true},
        {"other type", integer(), long_type(), 1, false}, {"array of ANY", array_of(any_type(), 0), int_array, 1, true},
        {"arrays", array_of(long_type(), 0), int_array, 1, false}, {"too many", integer(), integer(), 2, false},
        {"too few", integer(), integer(), 0, false}}) {
    clear_all_errors();
    const std::string name = std::string("Q") + std::to_string(n++);
    const symbol_ref procedure = begin_declare(name);
    declare_variable("A", c.declared, set_up::here);
    end_declare(procedure);
    begin_procedure(name);
    for (int i = 0; i < c.defined_count; ++i) declare_variable("A" + std::to_string(i), c.defined, set_up::here);
    end_parameters(procedure);
    EXPECT_EQ(current_error_number(false), c.matches ? 0 : ERR_DECLARATION_MISMATCH) << c.what;
    EXPECT_EQ(codegen.storage_class, storage_kind::global);
  }
  // The same DECLARE twice still matches its definition.
  clear_all_errors();
  // DECLARE TWICE is given twice with the same parameter list before the definition, and no error
  // may be left pending.
  for (int i = 0; i < 2; ++i) {
    const symbol_ref procedure = begin_declare("TWICE");
    declare_variable("A", integer(), set_up::here);
    end_declare(procedure);
  }
  const symbol_ref procedure = begin_procedure("TWICE");
  declare_variable("B", integer(), set_up::here);
  end_parameters(procedure);
  EXPECT_FALSE(error_pending());
}

// emit_typed_op takes the generic 4-byte op and emits the variant for the type. INTEGER loads are
// 16-bit, DOUBLE swaps and copies are 8-byte, and POWS becomes POWD only for DOUBLE. The sign of a
// float is computed and then converted from LONG back to that float type. A string addition and an
// AND on a SINGLE emit no code.
TEST_F(storage, typed_operations_by_type) {
  struct typed_case {
    op generic;
    type_ref type;
    const char* code;
  };
  for (const typed_case& c :
       {typed_case{op::LOAD32, integer(), "LOAD16"}, {op::LOAD32, long_type(), "LOAD32"},
        {op::LOAD32, double_type(), "LOAD64"}, {op::ADDL, integer(), "ADDL"}, {op::ADDL, single(), "ADDS"},
        {op::SWAP44, double_type(), "SWAP88"}, {op::DUP4, double_type(), "DUP8"}, {op::POWS, long_type(), "POWS"},
        {op::POWS, double_type(), "POWD"}, {op::SIGNL, single(), "SIGNS; CVTLS"},
        {op::SIGNL, double_type(), "SIGND; CVTLD"}, {op::CMPL, double_type(), "CMPD"},
        {op::NEGL, single(), "NEGS"}, {op::ADDL, string_type(), ""}, {op::ANDL, single(), ""}}) {
    const uint32_t start = code_position();
    emit_typed_op(c.generic, c.type);
    // A failing case is labelled with the generic op's name and the type's suffix.
    EXPECT_EQ(code_since(start), c.code) << info_of(c.generic).name << " " << type_suffix(c.type);
  }
}

// emit_store converts the value from source to target, then stores at the target's width. LONG
// into INTEGER is just STORE16. Each float or integer pair gets one CVT op named source first, as
// in CVTSL for SINGLE into INTEGER. An ANY source is stored unconverted. left picks LSET or RSET
// justification for fixed-string targets only. Records copy with ESC_MEMMOVE only within one
// record type: two separately made record types mismatch even when both are empty.
TEST_F(storage, conversions_and_stores) {
  struct store_case {
    type_ref target, source;
    bool left;
    const char* code;  // nullptr: Type mismatch
  };
  const type_ref fixed = fixed_string(8);
  const type_ref record = new_type(TYPE_RECORD);
  for (const store_case& c :
       {store_case{integer(), long_type(), true, "STORE16"}, {long_type(), integer(), true, "STORE32"},
        {integer(), single(), true, "CVTSL; STORE16"}, {long_type(), double_type(), true, "CVTDL; STORE32"},
        {single(), long_type(), true, "CVTLS; STORE32"}, {double_type(), integer(), true, "CVTLD; STORE64"},
        {single(), double_type(), true, "CVTDS; STORE32"}, {double_type(), single(), true, "CVTSD; STORE64"},
        {double_type(), any_type(), true, "STORE64"}, {fixed, string_type(), true, "ESC ESC_FIXED_STORE_LEFT"},
        {fixed, string_type(), false, "ESC ESC_FIXED_STORE_RIGHT"}, {fixed, fixed_string(3), true, "ESC ESC_FIXED_COPY"},
        {string_type(), fixed, true, "ESC ESC_STR_FROM_FIXED"}, {string_type(), string_type(), true, "ESC ESC_STR_ASSIGN"},
        {record, record, true, "PUSH32 0; ESC ESC_MEMMOVE"}, {integer(), string_type(), true, nullptr},
        {string_type(), long_type(), true, nullptr}, {record, new_type(TYPE_RECORD), true, nullptr}}) {
    clear_all_errors();
    const uint32_t start = code_position();
    emit_store(c.target, c.source, c.left);
    // A nullptr code marks a case that must raise type mismatch; the emitted code is printed only
    // as failure context.
    if (c.code == nullptr) {
      EXPECT_EQ(current_error_number(false), ERR_TYPE_MISMATCH) << code_since(start);
    } else {
      EXPECT_FALSE(error_pending()) << c.code;
      EXPECT_EQ(code_since(start), c.code);
    }
  }
}

// A literal is kept in the data segment as a 2-byte little-endian count followed by its bytes, so
// "AB" takes 4 bytes, "" takes 2, and the total is 6. Each literal goes through its own 4-byte
// temporary, so two literals in one statement leave 8 bytes of BSS.
TEST_F(storage, string_literal_goes_to_data_and_through_a_temporary) {
  emit_string_constant("AB");
  EXPECT_EQ(codegen.data.size, 4u);
  const char expected[] = {2, 0, 'A', 'B'};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem_read8(codegen.data.base + i), static_cast<uint8_t>(expected[i]));
  EXPECT_EQ(code_since(0), "PUSH32 0; LOAD32; DUP4; PUSH32 0; ESC ESC_STR_FROM_CONST");
  // The second PUSH32 takes the data segment's address plus the constant's offset.
  uint8_t bytes[FIXUP_RECORD_SIZE];
  // Two fixups are recorded. Index 1 is the data-address one: it is already resolved when emitted
  // and patches code offset 8 with target offset 0.
  ASSERT_EQ(table_count(current_context.fixups), 2);
  table_read(current_context.fixups, 1, bytes, FIXUP_RECORD_SIZE);
  const fixup_record f = decode_fixup(bytes);
  EXPECT_EQ(fixup_state(f.flags), FIXUP_RESOLVED);
  EXPECT_EQ(fixup_target_segment(f.flags), SEG_DATA);
  EXPECT_EQ(f.location, 8u);
  EXPECT_EQ(f.target, 0u);
  emit_string_constant("");  // another temporary within the same statement
  EXPECT_EQ(codegen.data.size, 6u);
  EXPECT_EQ(codegen.bss_size, 8u);
}

// S$, set up on entry, emits nothing here and only joins the program's init list. The fixed string
// F is blanked at once from its length 5 and its address. The string array is dimensioned from its
// dimension count 2 and element size 4, and its handle is stored in its slot. Then ESC_STR_NEW_N
// gives every element a new descriptor, using the array's count and data.
TEST_F(storage, set_up_and_release_of_strings_and_arrays) {
  const symbol_ref s = declare_variable("S$", string_type(), set_up::on_entry);  // on entry
  const symbol_ref f = declare_variable("F", fixed_string(5), set_up::here);
  EXPECT_EQ(code_since(0), "PUSH32 5; PUSH32 0; ESC ESC_FIXED_CLEAR");
  const uint32_t start = code_position();
  const symbol_ref a = declare_variable("A_A$", array_of(string_type(), 2), set_up::here);
  EXPECT_EQ(code_since(start),
            "PUSH32 2; PUSH32 4; ESC ESC_ARRAY_DIM; PUSH32 0; SWAP44; STORE32; "
            "PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; ESC ESC_ARRAY_DATA; ESC ESC_STR_NEW_N");
  // REDIM of the existing array: release, clear, re-dimension, new descriptors.
  const uint32_t again = code_position();
  // Declaring the same array again returns the same symbol and emits a re-dimension. The element
  // strings are freed, the array is cleared and re-dimensioned, and new descriptors are made, in
  // that order.
  EXPECT_EQ(declare_variable("A_A$", array_of(string_type(), 2), set_up::here), a);
  EXPECT_EQ(code_since(again),
            "PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; ESC ESC_ARRAY_DATA; ESC ESC_STR_FREE_N; "
            "PUSH32 0; LOAD32; ESC ESC_ARRAY_CLEAR; PUSH32 2; PUSH32 0; LOAD32; ESC ESC_ARRAY_REDIM; "
            "PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; ESC ESC_ARRAY_DATA; ESC ESC_STR_NEW_N");
  EXPECT_EQ(list_count(symbol_init_list(codegen.program)), 1u);
  EXPECT_EQ(list_symbol(symbol_init_list(codegen.program), 0), s);
  // Released in order of declaration: S$, F (nothing to release), A$ once.
  const list_ref release = symbol_release_list(codegen.program);
  ASSERT_EQ(list_count(release), 3u);
  EXPECT_EQ(list_symbol(release, 1), f);
  const uint32_t end = code_position();
  emit_var_release(s);
  emit_var_release(f);
  emit_var_release(a);
  // F contributes no code between the release of S$ and that of the array.
  EXPECT_EQ(code_since(end),
            "PUSH32 0; LOAD32; ESC ESC_STR_FREE; PUSH32 0; LOAD32; DUP4; ESC ESC_ARRAY_COUNT; SWAP44; "
            "ESC ESC_ARRAY_DATA; ESC ESC_STR_FREE_N; PUSH32 0; LOAD32; ESC ESC_ARRAY_FREE");
}

// INNER is 2 + 3 = 5 bytes and OUTER is 4 + 5 = 9, with no padding. The array of OUTER is
// dimensioned with count 1 and element size 9. Then one (length, offset) pair is pushed for each
// fixed member at any depth: NAME is 4 at offset 0, and PART.T is 3 at offset 4 + 2 = 6. The pair
// count 2 follows, then the escape clears every element.
TEST_F(storage, arrays_of_records_blank_their_fixed_members) {
  const symbol_ref inner = begin_type("INNER");
  declare_variable("N", integer(), set_up::here);
  declare_variable("T", fixed_string(3), set_up::here);
  end_type();
  const symbol_ref outer = begin_type("OUTER");
  declare_variable("NAME", fixed_string(4), set_up::here);
  declare_variable("PART", type_symbol_record(inner), set_up::here);
  end_type();
  EXPECT_EQ(type_size(type_symbol_record(outer)), 4u + 2u + 3u);
  const uint32_t start = code_position();
  declare_variable("R_A", array_of(type_symbol_record(outer), 1), set_up::here);
  EXPECT_EQ(code_since(start),
            "PUSH32 1; PUSH32 9; ESC ESC_ARRAY_DIM; PUSH32 0; SWAP44; STORE32; "
            "PUSH32 4; PUSH32 0; PUSH32 3; PUSH32 6; PUSH32 2; "
            "PUSH32 0; LOAD32; DUP4; DUP4; ESC ESC_ARRAY_ELEMENT_SIZE; SWAP44; ESC ESC_ARRAY_COUNT; SWAP48; "
            "ESC ESC_ARRAY_DATA; ESC ESC_FIXED_CLEAR_RECORDS");
  // A record variable itself gets no set-up and no release; its fixed member is a
  // (length, address) pair once the caller has pushed the member's address.
  const symbol_ref r = declare_variable("R", type_symbol_record(outer), set_up::here);
  EXPECT_EQ(list_count(symbol_release_list(codegen.program)), 1u);
  const symbol_ref member = list_symbol(type_members(type_symbol_record(outer)), 0);
  const uint32_t access = code_position();
  emit_address(r, 0);
  emit_address(member, 0);
  // NAME sits at offset 0, so no addition is emitted; only its length 4 is pushed and swapped
  // under the address.
  EXPECT_EQ(code_since(access), "PUSH32 0; PUSH32 4; SWAP44");
  // Duplicate member names are refused.
  begin_type("THIRD");
  declare_variable("A", integer(), set_up::here);
  // Member names are matched without regard to case, so "a" clashes with "A".
  EXPECT_FALSE(declare_variable("a", integer(), set_up::here));
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);
}

// With ADDRESS_SUBSCRIPTED, the array's handle is loaded and ESC_ARRAY_ELEMENT finds the element.
// ADDRESS_HANDLE then loads the string handle stored there, and a fixed-string element gets its
// length 6 pushed under the address. Without subscripting, ADDRESS_HANDLE loads the handle in the
// variable's slot, and flags 0 give only the slot's address. Each case declares a new name V<n>_A.
TEST_F(storage, array_elements_and_handles) {
  struct element_case {
    type_ref element;
    int flags;
    const char* code;
  };
  int n = 0;
  for (const element_case& c :
       {element_case{integer(), ADDRESS_SUBSCRIPTED, "PUSH32 0; LOAD32; ESC ESC_ARRAY_ELEMENT"},
        {string_type(), ADDRESS_SUBSCRIPTED | ADDRESS_HANDLE, "PUSH32 0; LOAD32; ESC ESC_ARRAY_ELEMENT; LOAD32"},
        {fixed_string(6), ADDRESS_SUBSCRIPTED, "PUSH32 0; LOAD32; ESC ESC_ARRAY_ELEMENT; PUSH32 6; SWAP44"},
        {integer(), ADDRESS_HANDLE, "PUSH32 0; LOAD32"},
        {integer(), 0, "PUSH32 0"}}) {
    const symbol_ref array = declare_variable("V" + std::to_string(n++) + "_A", array_of(c.element, 1), set_up::here);
    const uint32_t start = code_position();
    emit_address(array, c.flags);
    EXPECT_EQ(code_since(start), c.code);
  }
}

// Between begin_field and end_field, declarations become members of an automatic record type, with
// offsets that count members (0, 1) rather than bytes. end_field emits ESC_FIELD and stores its
// result in the buffer variable's slot. A member's width and offset are found at run time from its
// index 1 and the buffer's handle. The buffer is released with ESC_FIELD_FREE.
TEST_F(storage, field_buffer_and_its_variables) {
  const symbol_ref buffer = begin_field();
  EXPECT_EQ(symbol_name(buffer), "_AUTO_VAR_0_T");
  EXPECT_EQ(codegen.storage_class, storage_kind::field);
  const symbol_ref first = declare_variable("A$", string_type(), set_up::here);
  const symbol_ref second = declare_variable("B$", string_type(), set_up::here);
  EXPECT_EQ(symbol_offset(first), 0);
  EXPECT_EQ(symbol_offset(second), 1);
  // A temporary taken meanwhile belongs to the program, not to the buffer.
  const symbol_ref temporary = temp_variable(long_type(), true);
  EXPECT_EQ(symbol_segment(temporary), SEG_BSS);
  EXPECT_EQ(list_count(type_members(variable_type(buffer))), 2u);
  EXPECT_EQ(find_symbol(symbol_name(temporary), lookup::all_scopes), temporary);
  const uint32_t start = code_position();
  end_field(buffer);
  EXPECT_EQ(codegen.storage_class, storage_kind::global);
  EXPECT_EQ(code_since(start), "ESC ESC_FIELD; PUSH32 0; SWAP44; STORE32");
  const uint32_t access = code_position();
  emit_address(second, 0);
  EXPECT_EQ(code_since(access),
            "PUSH32 1; PUSH32 0; LOAD32; ESC ESC_FIELD_WIDTH; PUSH32 1; PUSH32 0; LOAD32; ESC ESC_FIELD_OFFSET");
  const uint32_t release = code_position();
  emit_var_release(buffer);
  EXPECT_EQ(code_since(release), "PUSH32 0; LOAD32; ESC ESC_FIELD_FREE");
}

// An array declared with no dimensions and set up on entry gets one dimension from end_program.
// The linked code is read from the program record's code address. It first runs ESC_DATA_INIT. It
// then dimensions the array from 0 and 10, the dimension count 1 and SINGLE's size 4, and stores
// the handle. It frees the array just before HALT.
TEST_F(storage, arrays_first_used_get_an_implicit_dimension_at_link) {
  const type_ref type = array_of(single(), 0);
  declare_variable("Q_A", type, set_up::on_entry);
  end_program();
  ASSERT_FALSE(error_pending()) << current_error_message(false);
  EXPECT_EQ(list_count(type_dimensions(type)), 1u);
  const program_record& r = compiled_program_record();
  std::istringstream lines(tvm_disassemble(static_cast<uint32_t>(r.code_address),
                                           static_cast<uint32_t>(r.code_address + r.code_size)));
  std::string line, code;
  while (std::getline(lines, line)) code += (code.empty() ? "" : "; ") + line.substr(10);
  EXPECT_EQ(code,
            "PUSH32 0; ESC ESC_DATA_INIT; PUSH16 0; PUSH16 10; PUSH32 1; PUSH32 4; ESC ESC_ARRAY_DIM; "
            "PUSH32 0; SWAP44; STORE32; PUSH32 0; LOAD32; ESC ESC_ARRAY_FREE; HALT");
}
