// Symbol table: hashing, scopes, duplicates, default types and record fields.
#include <gtest/gtest.h>

#include <string>

#include "compiler/lexer/symbols.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {

// Each test starts from a fresh store, no pending errors and an empty symbol table, with a PROGRAM
// symbol pushed as the outermost scope and declared in it; later checks that scope_count() is 1
// and scope_at(0) is program rely on this.
class symbols : public testing::Test {
 protected:
  void SetUp() override {
    memory_init();
    clear_all_errors();
    symtab_init();
    program = new_symbol("program", SYM_PROGRAM);
    // Pushing before declaring makes the program the current scope, so every declaration in a test
    // that pushes nothing itself lands in the table reached by scope_hash_table(program).
    push_scope(program);
    declare_symbol(program, false);
  }
  // Clearing here stops an error left by one test from showing as pending in the next.
  void TearDown() override { clear_all_errors(); }
  // Handle of the outermost scope, used directly by the duplicates test and as a non-variable in
  // type_needs_init.
  symbol_ref program;
};

TEST_F(symbols, bucket_of_a_name_follows_the_hash_rule) {
  // h = code + 16 * h, folded to 15 bits whenever it passes 32767, then mod 211.
  EXPECT_EQ(name_bucket(""), 0);
  // A single letter gives its own code, 65, which is already below 211.
  EXPECT_EQ(name_bucket("A"), 65 % 211);
  EXPECT_EQ(name_bucket("AB"), (66 + 16 * 65) % 211);
  // Only the last step passes 32767 here: 65, then 1106, then 17763, then 284276, which masks to
  // 22132 and lands in bucket 188.
  EXPECT_EQ(name_bucket("ABCD"), ((68 + 16 * (67 + 16 * (66 + 16 * 65))) & 32767) % 211);
  // Longer names, step by step as the rule says: the layout of every stored table
  // depends on it.
  for (const std::string name : {"ABCDE", "_AUTO_LBL_12345", "VALUES1234$", "\xFF\x80zZ\x01\x7F"}) {
    // The unsigned char cast makes bytes above 0x7F count as 128 to 255, so the check covers the
    // high-bit bytes in the last name.
    uint32_t h = 0;
    for (char c : name) {
      h = static_cast<unsigned char>(c) + 16 * h;
      // Folding at every step keeps h below 32768 before the next multiply, so h never exceeds 255
      // + 16 * 32767 = 524527.
      if (h > 32767) h &= 32767;
    }
    EXPECT_EQ(name_bucket(name), static_cast<int>(h % 211)) << name;
  }
  // Long names stay in range, whatever the characters.
  EXPECT_LT(name_bucket(std::string(128, '\xFF')), 211);
  // The 0 to 210 range must hold even when every byte has the high bit set and the fold runs at
  // nearly every step.
  EXPECT_GE(name_bucket(std::string(128, '\xFF')), 0);
}

TEST_F(symbols, names_are_case_insensitive_but_suffixes_differ) {
  const symbol_ref a = new_symbol("a", SYM_VARIABLE);
  declare_symbol(a, false);
  // "A!" differs from "a" only by a suffix, so it must go in without a duplicate error and stay a
  // separate symbol.
  const symbol_ref a_single = new_symbol("A!", SYM_VARIABLE);
  declare_symbol(a_single, false);
  EXPECT_EQ(error_pending(), false);
  // The stored name comes back upper-cased whatever case it was declared in.
  EXPECT_EQ(symbol_name(a), "A");
  EXPECT_EQ(find_symbol("A", lookup::current_scope), a);
  EXPECT_EQ(find_symbol("a", lookup::all_scopes), a);
  EXPECT_EQ(find_symbol("a!", lookup::all_scopes), a_single);
  // A name never declared gives an empty handle, which tests false.
  EXPECT_FALSE(find_symbol("B", lookup::all_scopes));
}

// Names are hashed several bytes at a time: every length and every letter must still
// find the upper-cased name, and the characters beside a..z must not fold.
TEST_F(symbols, finds_ignore_case_at_every_length_and_only_for_letters) {
  std::vector<std::pair<std::string, symbol_ref>> declared;
  for (size_t length = 1; length <= 20; ++length) {
    std::string lower;
    // Each length starts at a different letter: length 1 gives "h", length 2 gives "op", since the
    // letter index is (length * 7 + i) % 26.
    for (size_t i = 0; i < length; ++i) lower += static_cast<char>('a' + (length * 7 + i) % 26);
    const symbol_ref symbol = new_symbol(lower, SYM_VARIABLE);
    declare_symbol(symbol, false);
    declared.emplace_back(lower, symbol);
  }
  // Each pair of second bytes differs by 0x20, as 'a' and 'A' do ('@' and '`', '[' and '{', and
  // two bytes above 0x7F), so a fold that ignored the letter range would merge them.
  for (const char* odd : {"K@", "K`", "K[", "K{", "K\xE1", "K\xC1"}) {
    const symbol_ref symbol = new_symbol(odd, SYM_VARIABLE);
    declare_symbol(symbol, false);
    declared.emplace_back(odd, symbol);
  }
  // All 26 declarations must go in without a duplicate-definition error, which also shows the odd
  // names stayed apart.
  ASSERT_FALSE(error_pending());
  for (const auto& [name, symbol] : declared) {
    std::string mixed = name;
    // Every other position from 0 is upper-cased, so "op" becomes "Op" and the lookup sees a real
    // mix of cases.
    for (size_t i = 0; i < mixed.size(); i += 2)
      if (mixed[i] >= 'a' && mixed[i] <= 'z') mixed[i] = static_cast<char>(mixed[i] - 'a' + 'A');
    EXPECT_EQ(find_symbol(name, lookup::all_scopes), symbol) << name;
    // The upper-cased name must hit the same entry as the lower-case one it was declared under.
    EXPECT_EQ(find_symbol(upper_name(name), lookup::current_scope), symbol) << name;
    EXPECT_EQ(find_symbol(mixed, lookup::current_scope), symbol) << mixed;
  }
}

TEST_F(symbols, duplicates_in_one_scope_and_in_one_bucket) {
  declare_symbol(new_symbol("X", SYM_VARIABLE), false);
  const symbol_ref second = new_symbol("x", SYM_VARIABLE);
  declare_symbol(second, false);
  // "x" folds to the "X" already declared, so the second declaration is refused.
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATE_DEFINITION);
  // The error must be cleared first, or the check after the replacing declaration would see this
  // one still pending.
  clear_all_errors();
  declare_symbol(second, true);  // replace: the name now maps to the new symbol
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(find_symbol("X", lookup::current_scope), second);
  // Inserting straight into the table skips declare_symbol's replace flag, and the table itself
  // refuses a name it already holds.
  hash_table_insert(scope_hash_table(program), "X", second);
  EXPECT_EQ(current_error_number(false), ERR_DUPLICATES_NOT_ALLOWED);
}

TEST_F(symbols, buckets_iterate_in_bucket_then_name_order) {
  // Two-letter names that share the bucket of "K", found by search.
  std::vector<std::string> same;
  // "K" has code 75, which is below 211, so the target bucket is 75.
  const int target = name_bucket("K");
  // The search runs in name order and stops at three, so same[0] < same[1] < same[2]; under the
  // rule it yields "AZ" (16 * 65 + 90 = 1130, and 1130 % 211 = 75), "BJ" and "OM".
  for (char c1 = 'A'; c1 <= 'Z' && same.size() < 3; ++c1)
    for (char c2 = 'A'; c2 <= 'Z' && same.size() < 3; ++c2) {
      const std::string name{c1, c2};
      if (name_bucket(name) == target) same.push_back(name);
    }
  ASSERT_EQ(same.size(), 3u);
  const uint32_t table = hash_table_new();
  // Stand-in handles: the table only stores and returns them.
  const symbol_ref s1{1}, s2{2}, s3{3}, s9{9};
  // Inserting out of name order shows that the table sorts names within a bucket rather than
  // keeping insertion order.
  hash_table_insert(table, same[2], s3);
  hash_table_insert(table, "A", s9);  // bucket 65, before the others only if smaller
  hash_table_insert(table, same[0], s1);
  hash_table_insert(table, same[1], s2);
  std::vector<symbol_ref> expected = {s1, s2, s3};
  // Under the rule "A" is bucket 65, below 75, so s9 leads the expected list.
  if (name_bucket("A") < target) expected.insert(expected.begin(), s9);
  else expected.push_back(s9);
  // The listing walks buckets upward and names in order inside each bucket.
  EXPECT_EQ(hash_table_symbols(table), expected);
  EXPECT_EQ(hash_table_find(table, same[1]), s2);
}

// Finds answer from a copy of the names kept beside the store: it must follow
// replacements and must not outlive the table it copies.
TEST_F(symbols, finds_follow_replacements_and_a_table_in_a_freed_block_starts_empty) {
  const symbol_ref s5{5}, s7{7}, s8{8}, s9{9};
  const uint32_t first = hash_table_new();
  hash_table_insert(first, "GONE", s7);
  // Replace also adds a name that is not there yet; the second replace must be what the find
  // returns.
  hash_table_replace(first, "KEPT", s8);
  hash_table_replace(first, "KEPT", s9);
  EXPECT_EQ(hash_table_find(first, "KEPT"), s9);
  EXPECT_EQ(hash_table_find(first, "GONE"), s7);
  heap_free(first);
  const uint32_t second = hash_table_new();
  ASSERT_EQ(second, first);  // first fit: the same block again
  // The new table in the reused block must not answer from names remembered for the freed one.
  EXPECT_FALSE(hash_table_find(second, "GONE"));
  hash_table_insert(second, "GONE", s5);
  // The insert must not be refused as a duplicate of the freed table's "GONE".
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(hash_table_find(second, "GONE"), s5);
}

TEST_F(symbols, thousands_of_names_in_two_tables_stay_apart_as_the_index_grows) {
  const uint32_t tables[2] = {hash_table_new(), hash_table_new()};
  const uint32_t count = 3000;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t t = 0; t < 2; ++t) hash_table_insert(tables[t], "N" + std::to_string(i), symbol_ref{2 * i + t + 1});
  // Only table 1 is changed, so table 0's "N7" must still give 15.
  hash_table_replace(tables[1], "N7", symbol_ref{99999});
  ASSERT_FALSE(error_pending());
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = "N" + std::to_string(i);
    ASSERT_EQ(hash_table_find(tables[0], name), symbol_ref{2 * i + 1}) << name;
    ASSERT_EQ(hash_table_find(tables[1], name), symbol_ref{i == 7 ? 99999 : 2 * i + 2}) << name;
  }
  // "N3000" is one past the last name inserted and "" was never inserted, so both finds must come
  // back empty.
  EXPECT_FALSE(hash_table_find(tables[0], "N3000"));
  EXPECT_FALSE(hash_table_find(tables[0], ""));
}

TEST_F(symbols, inner_scope_hides_outer_and_type_scope_sees_through) {
  const symbol_ref global = new_symbol("COUNT", SYM_VARIABLE);
  declare_symbol(global, false);
  const symbol_ref sub = new_symbol("WORK", SYM_PROCEDURE);
  push_scope(sub);
  const symbol_ref local = new_symbol("count", SYM_VARIABLE);
  declare_symbol(local, false);
  EXPECT_FALSE(error_pending());
  // The local declared as "count" hides the global "COUNT" because names fold before lookup.
  EXPECT_EQ(find_symbol("COUNT", lookup::all_scopes), local);
  // The type symbol is pushed as a scope without being declared anywhere.
  const symbol_ref type_symbol = new_symbol("POINT", SYM_TYPE);
  push_scope(type_symbol);
  EXPECT_FALSE(find_symbol("COUNT", lookup::current_scope));  // a TYPE scope holds nothing itself
  // The search passes through the TYPE scope into WORK's scope and finds the local there.
  EXPECT_EQ(find_symbol("COUNT", lookup::all_scopes), local);
  pop_scope();
  pop_scope();
  // After both pops only the program scope remains, and the global is visible again.
  EXPECT_EQ(find_symbol("COUNT", lookup::all_scopes), global);
  EXPECT_EQ(scope_count(), 1);
  EXPECT_EQ(scope_at(0), program);
}

TEST_F(symbols, field_record_scope_finds_its_members) {
  const type_ref record = new_type(TYPE_FIELD_RECORD);
  const symbol_ref member = new_symbol("NAME$", SYM_VARIABLE);
  set_variable_type(member, string_type());
  // The member is only appended to the record's member list; it is never declared in any scope.
  list_append_symbol(type_members(record), member);
  const symbol_ref buffer = new_symbol("_AUTO_VAR_0_T", SYM_VARIABLE);
  set_variable_type(buffer, record);
  // Pushing a variable whose type is a field record makes that record's members the current scope.
  push_scope(buffer);
  EXPECT_EQ(find_symbol("name$", lookup::current_scope), member);
  EXPECT_FALSE(find_symbol("OTHER", lookup::current_scope));
}

TEST_F(symbols, default_types_by_suffix_and_letter) {
  // With no letter defaults set, a name without a suffix is SINGLE.
  EXPECT_EQ(default_type("X"), scalar_type(SCALAR_SINGLE));
  EXPECT_EQ(default_type("I%"), scalar_type(SCALAR_INTEGER));
  EXPECT_EQ(default_type("I&"), scalar_type(SCALAR_LONG));
  EXPECT_EQ(default_type("I!"), scalar_type(SCALAR_SINGLE));
  EXPECT_EQ(default_type("I#"), scalar_type(SCALAR_DOUBLE));
  EXPECT_EQ(default_type("I$"), string_type());
  for (char letter = 'I'; letter <= 'N'; ++letter) set_default_type(letter, scalar_type(SCALAR_INTEGER));
  // The first letter is matched without regard to case, so "index" takes the setting for I.
  EXPECT_EQ(default_type("index"), scalar_type(SCALAR_INTEGER));
  EXPECT_EQ(default_type("NAME"), scalar_type(SCALAR_INTEGER));
  EXPECT_EQ(default_type("OTHER"), scalar_type(SCALAR_SINGLE));
  EXPECT_EQ(default_type("H"), scalar_type(SCALAR_SINGLE));
  EXPECT_EQ(default_type("I#"), scalar_type(SCALAR_DOUBLE));  // a suffix wins
  // symtab_init resets the letter defaults along with the table.
  symtab_init();  // a new compilation starts over
  EXPECT_EQ(default_type("INDEX"), scalar_type(SCALAR_SINGLE));
}

TEST_F(symbols, name_rule) {
  // 128 characters is the longest name accepted; 129 is refused.
  EXPECT_TRUE(is_valid_identifier(std::string(128, 'A')));
  EXPECT_FALSE(is_valid_identifier(std::string(129, 'A')));
  EXPECT_FALSE(is_valid_identifier(""));
  // A name may not start with an underscore or a suffix character, and a dot is refused even in
  // the middle.
  for (const char* bad : {"_X", "%X", "&X", "!X", "#X", "$X", "X.Y"}) EXPECT_FALSE(is_valid_identifier(bad)) << bad;
  for (const char* good : {"X", "X1_", "A$", "LOOP1"}) EXPECT_TRUE(is_valid_identifier(good)) << good;
  EXPECT_TRUE(has_type_suffix("A#"));
  EXPECT_FALSE(has_type_suffix("A"));
}

TEST_F(symbols, type_sizes_and_initialisation_needs) {
  EXPECT_EQ(type_size(scalar_type(SCALAR_INTEGER)), 2u);
  EXPECT_EQ(type_size(scalar_type(SCALAR_LONG)), 4u);
  EXPECT_EQ(type_size(scalar_type(SCALAR_SINGLE)), 4u);
  EXPECT_EQ(type_size(scalar_type(SCALAR_DOUBLE)), 8u);
  EXPECT_EQ(type_size(string_type()), 4u);
  EXPECT_EQ(type_size(none_type()), 0u);
  const type_ref fixed = new_type(TYPE_FIXED_STRING);
  set_type_string_length(fixed, 10);
  const type_ref record = new_type(TYPE_RECORD);
  for (type_ref type : {scalar_type(SCALAR_DOUBLE), fixed, scalar_type(SCALAR_INTEGER)}) {
    const symbol_ref member = new_symbol("M", SYM_VARIABLE);
    set_variable_type(member, type);
    list_append_symbol(type_members(record), member);
  }
  // The members are 8 + 10 + 2 bytes, and the expected total of 20 shows the record is measured
  // with no padding.
  EXPECT_EQ(type_size(record), 20u);
  // A record that contains itself is stopped, not measured for ever.
  const symbol_ref self = new_symbol("SELF", SYM_VARIABLE);
  set_variable_type(self, record);
  list_append_symbol(type_members(record), self);
  // The record now lists itself as a member, so measuring it has to stop and report instead of
  // returning a size.
  type_size(record);
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
  clear_all_errors();

  const symbol_ref number = new_symbol("N", SYM_VARIABLE);
  set_variable_type(number, scalar_type(SCALAR_LONG));
  const symbol_ref text = new_symbol("T$", SYM_VARIABLE);
  set_variable_type(text, string_type());
  EXPECT_FALSE(type_needs_init(number));
  EXPECT_TRUE(type_needs_init(text));
  // The program symbol is not a variable and so never needs initialising.
  EXPECT_FALSE(type_needs_init(program));
}

TEST_F(symbols, record_fields_round_trip_and_wrong_kind_is_refused) {
  const symbol_ref procedure = new_symbol("F", SYM_PROCEDURE);
  // A new procedure has no type until a result type is set.
  EXPECT_EQ(symbol_type(procedure), none_type());
  set_procedure_result_type(procedure, scalar_type(SCALAR_DOUBLE));
  set_procedure_frame_size(procedure, 12);
  set_procedure_parameter_block_size(procedure, 8);
  set_symbol_context(procedure, context_ref{0x1234});
  set_symbol_segment(procedure, SEG_CODE);
  // The offset is kept signed, so -8 reads back as -8.
  set_symbol_offset(procedure, -8);
  set_symbol_flag(procedure, SYMF_DECLARED);
  set_symbol_flag(procedure, SYMF_BODY_COMPILED);
  // Clearing DECLARED after setting both flags must leave only BODY_COMPILED.
  set_symbol_flag(procedure, SYMF_DECLARED, false);
  EXPECT_EQ(symbol_type(procedure), scalar_type(SCALAR_DOUBLE));
  EXPECT_EQ(procedure_frame_size(procedure), 12);
  EXPECT_EQ(procedure_parameter_block_size(procedure), 8);
  EXPECT_EQ(symbol_context(procedure), context_ref{0x1234});
  EXPECT_EQ(symbol_offset(procedure), -8);
  EXPECT_EQ(symbol_flags(procedure), SYMF_BODY_COMPILED);
  EXPECT_EQ(list_count(procedure_parameters(procedure)), 0u);
  // The parameter list and the declared-parameter list are distinct lists, even while both are
  // empty.
  EXPECT_NE(procedure_parameters(procedure), procedure_declared_parameters(procedure));
  EXPECT_FALSE(error_pending());

  const symbol_ref label = new_symbol("L", SYM_LABEL);
  set_label_first_reference(label, 77);
  EXPECT_EQ(label_first_reference(label), 77);
  // Asking a label for a procedure field returns 0 and raises an internal error rather than
  // reading the wrong record.
  EXPECT_EQ(procedure_frame_size(label), 0);  // a label has no frame
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
}

TEST_F(symbols, lists_grow_remove_and_check_indexes) {
  const list_ref list = list_new();
  // A thousand appends force the list to grow several times, and the last value must survive, 999
  // * 3 = 2997.
  for (uint32_t i = 0; i < 1000; ++i) list_append32(list, i * 3);
  EXPECT_EQ(list_count(list), 1000u);
  EXPECT_EQ(list_get32(list, 999), 2997u);
  // Removing index 0 shifts every later element down by one.
  list_remove(list, 0);
  EXPECT_EQ(list_get32(list, 0), 3u);
  EXPECT_EQ(list_count(list), 999u);
  EXPECT_FALSE(error_pending());
  // After the removal the count is 999, so index 999 is past the end and gives 0 with an internal
  // error.
  EXPECT_EQ(list_get32(list, 999), 0u);
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
  clear_all_errors();
  // A list with 8-byte elements holds the two 32-bit words of each pair together.
  const list_ref pairs = list_new(8);
  const uint32_t dimension[2] = {1, 0xFFFFFFFF};
  list_append(pairs, dimension);
  // The second word sits 4 bytes into the element, and its all-ones value shows no bits were cut
  // off.
  EXPECT_EQ(mem_read32(list_element_address(pairs, 0) + 4), 0xFFFFFFFFu);
}

}  // namespace
