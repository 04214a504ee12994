// Code buffers, labels and fixups, statements, contexts and linking of the code generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "compiler/linker/linker.h"
#include "image/image_format.h"
#include "vm/disassemble.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace {

// Instructions of [from, to) without their addresses, separated by "; ".
std::string listing(uint32_t from, uint32_t to) {
  // The disassembler returns one instruction per line; reading it back line by line lets each one
  // be trimmed and joined, so an empty range gives an empty string.
  std::istringstream lines(tvm_disassemble(from, to));
  std::string line, out;
  while (std::getline(lines, line)) {
    if (!out.empty()) out += "; ";
    // Each disassembled line starts with a 10-character address column; dropping it keeps the
    // expected strings independent of where the code sits in memory.
    out += line.substr(10);
  }
  return out;
}

// Only valid after end_program, since compiled_program_record describes the linked image; it lists
// the whole code segment, main program and procedures alike.
std::string linked_code() {
  const program_record& r = compiled_program_record();
  return listing(static_cast<uint32_t>(r.code_address),
                 static_cast<uint32_t>(r.code_address + r.code_size));
}

// Lists the unlinked buffer of the context being emitted, so operands waiting for fixups still
// read as 0, as in PUSH32 0 of the restore test.
std::string current_code() {
  return listing(current_context.code.base, current_context.code.base + current_context.code.size);
}

// Decodes every fixed-size record of the linked fixup table in table order; the label test indexes
// the result and relies on that order.
std::vector<fixup_record> linked_fixups() {
  std::vector<fixup_record> out;
  const uint32_t table = static_cast<uint32_t>(compiled_program_record().fixups);
  for (int32_t i = 0; i < table_count(table); ++i) {
    uint8_t bytes[FIXUP_RECORD_SIZE];
    table_read(table, i, bytes, FIXUP_RECORD_SIZE);
    out.push_back(decode_fixup(bytes));
  }
  return out;
}

// Each statement entry is a 4-byte code offset, read one table row at a time.
std::vector<uint32_t> linked_statements() {
  std::vector<uint32_t> out;
  const uint32_t table = static_cast<uint32_t>(compiled_program_record().statements);
  for (int32_t i = 0; i < table_count(table); ++i) {
    uint32_t v = 0;
    table_read(table, i, &v, 4);
    out.push_back(v);
  }
  return out;
}

// Offsets are relative to the linked code start, the same base that fixup locations and targets
// use.
uint8_t linked_byte(uint32_t offset) {
  return mem_read8(static_cast<uint32_t>(compiled_program_record().code_address) + offset);
}

// An empty SUB or FUNCTION with the given parameters (INTEGER each).
symbol_ref define_procedure(const std::string& name, type_ref result, int parameters) {
  // The calls must come in this order: result type, parameters, end_parameters, then the body.
  const symbol_ref procedure = begin_procedure(name);
  set_procedure_result_type(procedure, result);
  for (int i = 0; i < parameters; ++i)
    declare_variable("P" + std::to_string(i) + "%", scalar_type(SCALAR_INTEGER), set_up::here);
  end_parameters(procedure);
  begin_procedure_body(procedure);
  return procedure;
}

class emitter : public testing::Test {
 protected:
  // Memory, error state and the code generator's globals are reset for each test, so labels,
  // counters and buffers of one test never reach the next.
  void SetUp() override {
    memory_init();
    clear_all_errors();
    begin_program();
  }
  // Several tests end with an expected error still pending; clearing it keeps later tests from
  // starting with it.
  void TearDown() override { clear_all_errors(); }
};

}  // namespace

// Traced: empty plus 5 gets the minimum 1024; empty plus 1024 needs 1024 and gets twice that,
// 2048; 1020 plus 8 needs 1028 and gets 2056; 1020 plus 4 needs exactly 1024 and keeps the buffer.
TEST(code_buffer, grows_to_1024_then_twice_the_need) {
  memory_init();
  struct growth_case {
    bool allocated;  // by a first small growth, to 1024
    uint32_t size, more, capacity_after;
  };
  for (const growth_case& c : {growth_case{false, 0, 5, 1024}, growth_case{false, 0, 1024, 2048},
                               growth_case{true, 1020, 8, 2056}, growth_case{true, 1020, 4, 1024}}) {
    clear_all_errors();
    code_buffer b;
    // A request for one byte allocates the first 1024 bytes, so the case starts from a real
    // allocation.
    if (c.allocated) ensure_capacity(b, 1);
    b.size = c.size;
    ensure_capacity(b, c.more);
    EXPECT_EQ(b.capacity, c.capacity_after) << "size " << c.size << " + " << c.more;
    EXPECT_NE(b.base, 0u);
    EXPECT_FALSE(error_pending());
  }
}

TEST(code_buffer, growth_keeps_the_bytes) {
  memory_init();
  clear_all_errors();
  begin_program();
  // Byte 1025 finds the 1024-byte buffer full and needs 1025, so the capacity becomes 2 * 1025 =
  // 2050.
  for (int i = 0; i < 1500; ++i) emit_byte(static_cast<uint8_t>(i));
  EXPECT_EQ(current_context.code.capacity, 2 * (1024u + 1));
  // Byte 1023 was written before the growth, so reading it back shows the old bytes were carried
  // over.
  EXPECT_EQ(mem_read8(current_context.code.base + 1023), static_cast<uint8_t>(1023));
  EXPECT_EQ(mem_read8(current_context.code.base + 1499), static_cast<uint8_t>(1499));
}

// PUSH32 with its four operand bytes, ESC with two, and HALT add up to 5 + 3 + 1 = 9 bytes.
TEST_F(emitter, main_program_without_data_is_prologue_and_halt) {
  end_program();
  ASSERT_FALSE(error_pending()) << current_error_message(false);
  const program_record& r = compiled_program_record();
  ASSERT_EQ(r.code_size, 9);
  const uint8_t expected[] = {0x07, 0, 0, 0, 0, 0x90, 0x25, 0x06, 0x04};
  for (uint32_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(linked_byte(i), expected[i]) << i;
  // The PUSH32 operand at offset 1 is where the data-list fixup lands when DATA exists, as the
  // data test shows; without data it stays 0 and no fixup is recorded.
  EXPECT_EQ(linked_code(), "PUSH32 0; ESC ESC_DATA_INIT; HALT");
  EXPECT_TRUE(linked_fixups().empty());
  EXPECT_EQ(r.data_size, 0);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.program_symbol, static_cast<int32_t>(codegen.program.at));
}

TEST_F(emitter, record_carries_stack_size_bss_and_dos_flag) {
  // The size is given in units of 1024 bytes: 4 becomes 4096 in the record.
  set_stack_size(4);
  mark_dos_required();
  declare_variable("A&", scalar_type(SCALAR_LONG), set_up::here);
  end_program();
  ASSERT_FALSE(error_pending());
  const program_record& r = compiled_program_record();
  EXPECT_EQ(r.stack_size, 4096);
  // The one LONG global takes the 4 bytes of bss.
  EXPECT_EQ(r.bss_size, 4);
  EXPECT_EQ(r.flags, FLAG_NEEDS_DOS);
}

TEST_F(emitter, primitive_emitters_write_little_endian_operands) {
  emit_push16(-1);
  emit_push32(0x01020304);
  emit_push_single(1.5f);
  emit_push_double(2.25);
  emit_op(op::RESERVE, 12);
  emit_op(op::FRAMEADDR, -4);
  emit_escape(ESC_PRINT_LONG);
  EXPECT_EQ(current_code(),
            "PUSH16 -1; PUSH32 16909060; PUSHSNG 1.5; PUSHDBL 2.25; RESERVE 12; FRAMEADDR -4; "
            "ESC ESC_PRINT_LONG");
  // PUSH16 -1 fills offsets 0 to 2 and the PUSH32 opcode offset 3, so offset 4 holds the lowest
  // operand byte of 0x01020304.
  EXPECT_EQ(mem_read8(current_context.code.base + 4), 0x04);  // low byte first
}

TEST_F(emitter, checkpoint_escape_only_in_executable_classes) {
  end_statement();
  EXPECT_EQ(current_code(), "ESC ESC_STATEMENT_END");
  const symbol_ref procedure = begin_declare("P");
  end_statement();
  emit_escape(ESC_STATEMENT_END);
  // Position 0 while main already holds 3 bytes shows the DECLARE is emitted into a buffer of its
  // own, and the checkpoint added nothing to it.
  EXPECT_EQ(code_position(), 0u);  // DECLARE parameter list: nothing
  emit_escape(ESC_PRINT_LONG);     // other escapes are emitted as always
  EXPECT_EQ(code_position(), 3u);
  end_declare(procedure);
  begin_type("T");
  const uint32_t before = code_position();
  emit_escape(ESC_STATEMENT_END);
  EXPECT_EQ(code_position(), before);
  end_type();
  // Leaving the TYPE block restores the global storage class.
  EXPECT_EQ(codegen.storage_class, storage_kind::global);
}

TEST_F(emitter, labels_placed_twice_or_clashing_are_duplicate_definitions) {
  const symbol_ref label = new_label("HERE");
  // Asking for an existing label name returns the same symbol rather than an error; only placing
  // it a second time fails.
  EXPECT_EQ(new_label("HERE"), label);  // the same label again
  place_label(label);
  EXPECT_FALSE(error_pending());
  place_label(label);
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);

  clear_all_errors();
  declare_variable("X!", scalar_type(SCALAR_SINGLE), set_up::here);
  // A label may not take the name of a variable; new_label reports a duplicate, while
  // find_or_create_label reports a type mismatch.
  EXPECT_FALSE(new_label("X!"));
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);

  clear_all_errors();
  EXPECT_FALSE(find_or_create_label("X!"));
  EXPECT_EQ(current_error_number(false), ERR_TYPE_MISMATCH);
}

TEST_F(emitter, automatic_names_count_per_procedure) {
  EXPECT_EQ(symbol_name(new_label("")), "_AUTO_LBL_0");
  EXPECT_EQ(symbol_name(new_label("")), "_AUTO_LBL_1");
  for (const char* name : {"ONE", "TWO"}) {
    const symbol_ref procedure = define_procedure(name, none_type(), 0);
    // Each procedure starts its label and variable counters at 0 again.
    EXPECT_EQ(symbol_name(new_label("")), "_AUTO_LBL_0") << name;
    EXPECT_EQ(symbol_name(temp_variable(scalar_type(SCALAR_LONG), true)), "_AUTO_VAR_0&") << name;
    end_procedure_body(procedure);
  }
  // Main had used 0 and 1 before the procedures, and its counter continues at 2 after them.
  EXPECT_EQ(symbol_name(new_label("")), "_AUTO_LBL_2");  // the main program's counter went on
  struct suffix_case {
    type_ref type;
    const char* name;
  };
  const type_ref record = new_type(TYPE_RECORD);
  // One counter runs across these calls, 0 to 5, whatever the type; only the suffix follows the
  // type.
  for (const suffix_case& c :
       {suffix_case{scalar_type(SCALAR_INTEGER), "_AUTO_VAR_0%"}, {scalar_type(SCALAR_LONG), "_AUTO_VAR_1&"},
        {scalar_type(SCALAR_SINGLE), "_AUTO_VAR_2!"}, {scalar_type(SCALAR_DOUBLE), "_AUTO_VAR_3#"},
        {string_type(), "_AUTO_VAR_4$"}, {record, "_AUTO_VAR_5_T"}})
    EXPECT_EQ(auto_variable_name(c.type), c.name);
}

TEST_F(emitter, temporaries_are_reused_after_the_statement_only) {
  // Passing true marks a temporary to be freed at the statement end; false keeps it for good.
  const symbol_ref a = temp_variable(scalar_type(SCALAR_DOUBLE), true);
  const symbol_ref b = temp_variable(scalar_type(SCALAR_DOUBLE), true);
  EXPECT_NE(a, b);
  const symbol_ref kept = temp_variable(scalar_type(SCALAR_LONG), false);
  end_statement();
  // Freed temporaries are handed out again in the order they were first created.
  EXPECT_EQ(temp_variable(scalar_type(SCALAR_DOUBLE), true), a);
  EXPECT_EQ(temp_variable(scalar_type(SCALAR_DOUBLE), true), b);
  EXPECT_NE(temp_variable(scalar_type(SCALAR_LONG), true), kept);  // never freed
}

TEST_F(emitter, label_fixups_resolve_to_linked_code_offsets) {
  // Main: a forward jump over one NOP.
  end_statement();
  const symbol_ref skip = new_label("");
  // The reference is emitted as a PUSH32 placeholder that the linker fills, so the fixup location
  // is the operand one byte past that opcode.
  emit_symbol_ref(skip, true);
  emit_op(op::JMP);
  emit_op(op::NOP);
  place_label(skip);
  emit_op(op::BREAK);
  // A SUB whose label lies after its prologue: offsets count from its own code.
  const symbol_ref procedure = define_procedure("S", none_type(), 1);
  declare_variable("L%", scalar_type(SCALAR_INTEGER), set_up::here);
  end_statement();
  const symbol_ref inner = new_label("INNER");
  emit_op(op::NOP);
  place_label(inner);
  emit_op(op::BREAK);
  emit_symbol_ref(inner, true);
  emit_op(op::JMP);
  end_procedure_body(procedure);
  // The main program calls the SUB by a forward reference resolved at link.
  emit_symbol_ref(procedure, true);
  emit_op(op::CALL);
  end_program();
  ASSERT_FALSE(error_pending()) << current_error_message(false);

  const std::vector<fixup_record> fixups = linked_fixups();
  ASSERT_EQ(fixups.size(), 3u);
  for (const fixup_record& f : fixups) {
    EXPECT_EQ(fixup_state(f.flags), FIXUP_RESOLVED);
    EXPECT_EQ(fixup_location_segment(f.flags), SEG_CODE);
    EXPECT_EQ(fixup_target_segment(f.flags), SEG_CODE);
  }
  // In order: main's jump, main's call, the SUB's jump.
  EXPECT_EQ(linked_byte(fixups[0].target), static_cast<uint8_t>(op::BREAK));
  // One byte before the operand location is the PUSH32 opcode itself.
  EXPECT_EQ(linked_byte(fixups[0].location - 1), static_cast<uint8_t>(op::PUSH32));
  EXPECT_EQ(linked_byte(fixups[1].target), static_cast<uint8_t>(op::ENTER));
  // A procedure's linked code starts with ENTER at its symbol offset, which the call fixup
  // targets.
  EXPECT_EQ(static_cast<int32_t>(fixups[1].target), symbol_offset(procedure));
  EXPECT_EQ(linked_byte(fixups[2].target), static_cast<uint8_t>(op::BREAK));
  // INNER lies after the SUB's prologue, so its target is past the SUB's start.
  EXPECT_GT(fixups[2].target, fixups[1].target);

  const program_record& r = compiled_program_record();
  const uint32_t sub = static_cast<uint32_t>(symbol_offset(procedure));
  // RESERVE 2 makes room for the one INTEGER local and DROPN 2 releases it; with one parameter the
  // return is RETN 4, while the two-parameter function below ends with RETN 8.
  EXPECT_EQ(listing(static_cast<uint32_t>(r.code_address) + sub,
                    static_cast<uint32_t>(r.code_address + r.code_size)),
            "ENTER; RESERVE 2; ESC ESC_STATEMENT_END; NOP; BREAK; PUSH32 0; JMP; DROPN 2; LEAVE; RETN 4");
  // The SUB's code runs to the end of the linked segment, so it is placed after all of main's
  // code.
  EXPECT_EQ(symbol_code_size(procedure), r.code_size - static_cast<int32_t>(sub));
}

TEST_F(emitter, undefined_symbols_name_the_first_unresolved_reference) {
  struct undefined_case {
    const char* what;
    const char* reference;  // a label, "_LN_" line label or a DECLAREd procedure
    std::string expected_start, expected_end;
  };
  for (const undefined_case& c : {undefined_case{"line", "_LN_20", "Line number 20 is undefined", ""},
                                  undefined_case{"label", "FOO", "Symbol FOO (", ") of type  6 is undefined"},
                                  undefined_case{"procedure", "", "Symbol P (", ") of type  3 is undefined"}}) {
    // The fixture's set-up runs only once per test, so each case starts its own fresh program.
    memory_init();
    clear_all_errors();
    begin_program();
    symbol_ref target;
    // An empty reference string selects the DECLAREd-procedure case instead of a label.
    if (*c.reference != 0) {
      target = find_or_create_label(c.reference);
    } else {
      target = begin_declare("P");
      end_declare(target);
    }
    emit_symbol_ref(target, true);
    emit_op(op::JMP);
    // _LN_30 is also undefined, but only the first unresolved reference gives the message.
    emit_symbol_ref(find_or_create_label("_LN_30"), true);  // a later one is not reported
    end_program();
    EXPECT_EQ(current_error_number(false), ERR_UNDEFINED_SYMBOL) << c.what;
    const std::string message = current_error_message(false);
    EXPECT_EQ(message.rfind(c.expected_start, 0), 0u) << message;
    // With an empty expected_end, rfind returns message.size(), so this check passes for any
    // message.
    EXPECT_EQ(message.size() - c.expected_end.size(), message.rfind(c.expected_end)) << message;
    if (!c.expected_end.empty()) {
      // Only the count of the 8 characters between the parentheses is checked, not their text.
      EXPECT_EQ(message.size(), c.expected_start.size() + 8 + c.expected_end.size());
    }
  }
}

TEST_F(emitter, statement_and_line_tables_follow_the_checkpoints) {
  // Three empty lines, read as the parser reads them: taking a line end reads the next.
  const std::string path = testing::TempDir() + "emitter_lines.bas";
  std::ofstream(path) << "\n\n\n";
  // Line records take their numbers from the lexer's position, so the code is emitted while a real
  // file is open.
  lexer_open(path, false);
  end_statement();
  emit_push16(5);
  emit_op(op::DROP4);
  expect_token(TK_EOL);
  end_statement();
  expect_token(TK_EOL);  // a line without code leaves no line record
  end_program();
  lexer_close();
  std::remove(path.c_str());
  ASSERT_FALSE(error_pending());
  // Each entry lies right after its checkpoint; the main prologue is 8 bytes.
  EXPECT_EQ(linked_statements(), (std::vector<uint32_t>{8 + 3, 8 + 3 + 4 + 3}));
  const uint32_t lines = static_cast<uint32_t>(compiled_program_record().line_table);
  ASSERT_EQ(line_record_count(lines), 2);
  EXPECT_EQ(line_record_at(lines, 0).line, 0);
  EXPECT_EQ(line_record_at(lines, 0).first, 8);
  EXPECT_EQ(line_record_at(lines, 0).last, 8 + 3 + 4 - 1);
  EXPECT_EQ(line_record_at(lines, 1).line, 1);
  EXPECT_EQ(line_record_at(lines, 1).first, 8 + 3 + 4);
}

TEST_F(emitter, rollback_discards_code_and_its_fixups) {
  emit_op(op::NOP);
  // mark_push saves the position and fixup state; mark_pop(false) rolls back to it, while
  // mark_pop(true) keeps what was emitted.
  mark_push();
  emit_symbol_ref(find_or_create_label("NOWHERE"), true);
  emit_op(op::JMP);
  mark_pop(false);
  // Only the NOP before the mark remains: 1 byte.
  EXPECT_EQ(code_position(), 1u);
  mark_push();
  emit_op(op::BREAK);
  mark_pop(true);
  // The kept BREAK adds one byte: 2.
  EXPECT_EQ(code_position(), 2u);
  end_program();
  // The discarded reference to the undefined label is gone with its code.
  EXPECT_FALSE(error_pending()) << current_error_message(false);
  EXPECT_TRUE(linked_fixups().empty());

  // Every mark has been popped, so one more pop is an internal error.
  mark_pop(false);
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
  EXPECT_EQ(current_error_message(false), "Code generator mark stack underflow");
}

TEST_F(emitter, data_list_follows_the_data_with_relocated_tags) {
  emit_string_constant("AB");  // data offset 0, 4 bytes
  end_statement();
  // The checkpoint's 3 bytes end at the current position, giving its offset before linking.
  const uint32_t statement = code_position() - 3;
  add_data_statement("1,2");
  end_program();
  ASSERT_FALSE(error_pending());
  const program_record& r = compiled_program_record();
  // "AB" counted, then the entry: tag, length 3, "1,2", then the zero tag.
  ASSERT_EQ(r.data_size, 4 + 4 + 2 + 3 + 4);
  const uint32_t data = static_cast<uint32_t>(r.data_address);
  // The tag reads 0 in the data; its target arrives through the SEG_DATA fixup checked below.
  EXPECT_EQ(mem_read32(data + 4), 0u);
  EXPECT_EQ(mem_read16(data + 8), 3u);
  EXPECT_EQ(string_read(data + 10, STRING_LEFT, 3), "1,2");
  EXPECT_EQ(mem_read32(data + 13), 0u);
  bool placeholder = false, tag = false;
  for (const fixup_record& f : linked_fixups()) {
    // The prologue's PUSH32 operand at code offset 1 points to data offset 4, the start of the
    // list after the string.
    if (fixup_location_segment(f.flags) == SEG_CODE && f.location == 1) {
      placeholder = true;
      EXPECT_EQ(fixup_target_segment(f.flags), SEG_DATA);
      EXPECT_EQ(f.target, 4u);
    }
    if (fixup_location_segment(f.flags) == SEG_DATA) {
      tag = true;
      EXPECT_EQ(f.location, 4u);
      EXPECT_EQ(fixup_target_segment(f.flags), SEG_CODE);
      // The checkpoint of the DATA statement, moved by the prologue and string set-up.
      EXPECT_EQ(linked_byte(f.target), static_cast<uint8_t>(op::ESC));
      EXPECT_EQ(mem_read16(static_cast<uint32_t>(r.code_address) + f.target + 1), ESC_STATEMENT_END);
      // Before linking the checkpoint sat at statement; the prologue and string set-up in front of
      // it move it later.
      EXPECT_GT(f.target, statement);
    }
  }
  EXPECT_TRUE(placeholder);
  EXPECT_TRUE(tag);
}

TEST_F(emitter, restore_pushes_zero_or_the_label) {
  // No label pushes a 16-bit zero; a label pushes a 32-bit placeholder that the linker fills.
  emit_restore(symbol_ref{});
  emit_restore(find_or_create_label("_LN_10"));
  EXPECT_EQ(current_code(), "PUSH16 0; ESC ESC_RESTORE; PUSH32 0; ESC ESC_RESTORE");
}

TEST_F(emitter, procedure_frames_and_function_results) {
  // A FUNCTION without parameters copies its result to the caller's slot at FP + 8.
  const symbol_ref f = define_procedure("F&", scalar_type(SCALAR_LONG), 0);
  EXPECT_TRUE(procedure_result_variable());
  EXPECT_EQ(symbol_name(procedure_exit_label()), "_FUNCEXIT_");
  end_procedure_body(f);
  // A STRING FUNCTION with two parameters: slot at FP + 16, copied with the string escape.
  const symbol_ref g = define_procedure("G$", string_type(), 2);
  end_procedure_body(g);
  // A SUB without locals or parameters: plain RET.
  const symbol_ref s = define_procedure("S", none_type(), 0);
  end_procedure_body(s);
  end_program();
  ASSERT_FALSE(error_pending()) << current_error_message(false);
  const program_record& r = compiled_program_record();
  const auto code_of = [&](symbol_ref procedure) {
    const uint32_t start = static_cast<uint32_t>(r.code_address + symbol_offset(procedure));
    return listing(start, start + static_cast<uint32_t>(symbol_code_size(procedure)));
  };
  // The FRAMEADDR 0 operands are placeholders for the result variable's frame offset.
  EXPECT_EQ(code_of(f), "ENTER; RESERVE 4; FRAMEADDR 8; FRAMEADDR 0; LOAD32; STORE32; DROPN 4; LEAVE; RET");
  // With two parameters the caller's slot moves from FP + 8 to FP + 16, 4 more for each parameter.
  EXPECT_EQ(code_of(g),
            "ENTER; RESERVE 4; FRAMEADDR 0; ESC ESC_STR_NEW; STORE32; FRAMEADDR 16; LOAD32; FRAMEADDR 0; "
            "LOAD32; ESC ESC_STR_ASSIGN; FRAMEADDR 0; LOAD32; ESC ESC_STR_FREE; DROPN 4; LEAVE; RETN 8");
  // Nothing is reserved, so there is no RESERVE or DROPN.
  EXPECT_EQ(code_of(s), "ENTER; LEAVE; RET");
  // The frame offsets of the result variables arrive through resolved fixups.
  int frame_fixups = 0;
  for (const fixup_record& fixup : linked_fixups())
    if (fixup_target_segment(fixup.flags) == SEG_ABSOLUTE) {
      ++frame_fixups;
      EXPECT_EQ(static_cast<int32_t>(fixup.target), -4);
    }
  // F has one FRAMEADDR 0 and G has three, so 1 + 3 = 4 fixups, each resolving to the result
  // variable at -4.
  EXPECT_EQ(frame_fixups, 4);
}

TEST_F(emitter, procedures_only_at_global_level_and_defined_once) {
  const symbol_ref p = define_procedure("P", none_type(), 0);
  // A procedure cannot begin while another is still open; the call fails with a syntax error.
  EXPECT_FALSE(begin_procedure("Q"));
  EXPECT_EQ(current_error_number(false), ERR_SYNTAX);
  clear_all_errors();
  end_procedure_body(p);
  // After P ends, defining it again is a duplicate definition.
  EXPECT_FALSE(begin_procedure("P"));
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);
}

TEST_F(emitter, line_labels_on_type_member_lines_belong_to_the_program) {
  begin_type("T");
  const symbol_ref label = new_label(line_label_name(10));
  place_label(label);
  end_type();
  EXPECT_FALSE(error_pending()) << current_error_message(false);
  // Once the TYPE block has ended, the label is found in the global scope, so it was not kept in
  // the type's scope.
  EXPECT_EQ(find_symbol("_LN_10", lookup::current_scope), label);
}
