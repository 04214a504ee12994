// The symbol table: symbol and type records in the compiler store, scopes, hashed names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lexer/handles.h"
#include "image/program_record.h"
#include "vm/memory.h"

// Symbol kinds.
enum symbol_kind : int16_t {
  SYM_PROGRAM = 2,    // the main program, the outermost scope, named "PROGRAM"
  SYM_PROCEDURE = 3,  // SUB or FUNCTION (also made by DECLARE)
  SYM_VARIABLE = 4,   // variable, array, parameter, record member, temporary
  SYM_TYPE = 5,       // user-defined TYPE
  SYM_LABEL = 6,      // named label, "_LN_" line label or compiler-made label
};

// Where a symbol's storage lies: SEG_CODE, SEG_DATA and SEG_BSS (global variables) are
// the image's segment numbers, shared so that both headers can meet in one file.
enum symbol_segment : int16_t {
  SEG_NONE = 0,    // not yet defined
  SEG_FRAME = 4,   // locals and parameters
  SEG_RECORD = 5,  // member of a record or FIELD buffer
};

// Symbol flag bits.
constexpr int16_t SYMF_BY_REFERENCE = 1;       // variable: parameter holding its argument's address
constexpr int16_t SYMF_BY_VALUE = 2;           // variable: BYVAL parameter, always given a copy
constexpr int16_t SYMF_DECLARED = 1;           // procedure: made by DECLARE
constexpr int16_t SYMF_PARAMETERS_CLOSED = 2;  // procedure: parameter list complete
constexpr int16_t SYMF_BODY_COMPILED = 4;      // procedure: body compiled

// Type kinds.
enum type_kind : int16_t {
  TYPE_NONE = 101,          // shared: no value (a SUB's result)
  TYPE_ANY = 102,           // shared: AS ANY, unchecked values
  TYPE_SCALAR = 103,        // shared per scalar code
  TYPE_ARRAY = 105,         // element type and dimension list
  TYPE_RECORD = 106,        // member list
  TYPE_FIELD_RECORD = 108,  // member list of a FIELD statement
  TYPE_FIXED_STRING = 110,  // length in characters
  TYPE_BYTES = 112,         // length in bytes: the elements of a TYPE's array member past its first
  TYPE_STRING = 211,        // shared: variable-length string
};

// Scalar codes the language uses (records exist for 1 to 13).
constexpr int16_t SCALAR_INTEGER = 5;
constexpr int16_t SCALAR_LONG = 6;
constexpr int16_t SCALAR_SINGLE = 12;
constexpr int16_t SCALAR_DOUBLE = 13;

constexpr int HASH_BUCKETS = 211;
constexpr int MAX_NAME_LENGTH = 128;

// ---- life cycle, records and scopes
// Fresh scope stack, shared type records and default types (all SINGLE). Records live
// in the compiler store, so memory_init must not run between this and the end of the
// compilation.
void symtab_init();
// A symbol with its header filled (segment 0, offset 0, flags 0); program and procedure
// symbols get a hash table and empty lists. The name is upper-cased. Not yet declared.
symbol_ref new_symbol(std::string_view name, int16_t kind);
// A type record; array, record and field-record types get an empty list.
type_ref new_type(int16_t kind);
// The shared type records, read by the accessors in line below (the parser asks for
// them at nearly every operand); set by symtab_init.
namespace symtab_shared {
extern type_ref scalars[14];  // codes 1 to 13
extern type_ref string_record;
}  // namespace symtab_shared
// Shared record for codes 1 to 13, else 0.
inline type_ref scalar_type(int16_t code) {
  return code >= 1 && code <= 13 ? symtab_shared::scalars[code] : type_ref{};
}
inline type_ref string_type() { return symtab_shared::string_record; }
type_ref none_type();
type_ref any_type();

void push_scope(symbol_ref scope);
void pop_scope();
symbol_ref current_scope();  // 0 when the stack is empty
int scope_count();
symbol_ref scope_at(int depth);  // 0 is the bottom (the program), 0 outside

// Enters the symbol into the current scope: ERR_DUPLICATE_DEFINITION for a name already
// there unless replace is set. Nothing happens with no scope.
void declare_symbol(symbol_ref symbol, bool replace);
// The same in the bottom scope (the program's), wherever the compiler stands.
void declare_global_symbol(symbol_ref symbol);
// Where find_symbol looks: the current scope only, or every scope from the innermost out.
enum class lookup { current_scope, all_scopes };
// 0 when absent.
symbol_ref find_symbol(std::string_view name, lookup where);

// Procedure result type, variable type or TYPE symbol's record type; else 0.
type_ref symbol_type(symbol_ref symbol);
// Sets the field symbol_type reads, for the symbol's kind.
void set_symbol_type(symbol_ref symbol, type_ref type);
uint32_t type_size(type_ref type);
// Whether creating a variable of the symbol's type needs initialisation code.
bool type_needs_init(symbol_ref symbol);
bool type_requires_init(type_ref type);  // the same test on a type record

// ---- names
type_ref default_type(std::string_view name);  // by suffix, else by first letter
void set_default_type(char letter, type_ref type);
void reset_default_types();  // every letter SINGLE
bool has_type_suffix(std::string_view name);
bool is_valid_identifier(std::string_view name);
// The suffix character that names a type ('%', '&', '!', '#', '$'), or 0 for others.
char type_suffix(type_ref type);
// Bucket of a name in a 211-bucket table (the name as given, not upper-cased).
int name_bucket(std::string_view name);
std::string upper_name(std::string_view name);

// ---- hash tables (a scope's symbols)
uint32_t hash_table_new();
symbol_ref hash_table_find(uint32_t table, std::string_view name);  // upper-cased name
// Adds name -> symbol; a name already present is refused with 1002.
void hash_table_insert(uint32_t table, std::string_view name, symbol_ref symbol);
// Points an existing name at another symbol (adds it when absent).
void hash_table_replace(uint32_t table, std::string_view name, symbol_ref symbol);
// Every symbol, bucket by bucket from 0 and by name within a bucket.
std::vector<symbol_ref> hash_table_symbols(uint32_t table);

// ---- ordered lists in the compiler store (elements of a fixed size, 4 by default)
list_ref list_new(uint32_t element_size = 4);
void list_free(list_ref list);
uint32_t list_count(list_ref list);
uint32_t list_element_size(list_ref list);
void list_append(list_ref list, const void* element);
void list_append32(list_ref list, uint32_t value);
// Store address of element i; ERR_INTERNAL and 0 when i is not below the count.
uint32_t list_element_address(list_ref list, uint32_t index);
uint32_t list_get32(list_ref list, uint32_t index);
void list_set32(list_ref list, uint32_t index, uint32_t value);
void list_remove(list_ref list, uint32_t index);  // later elements move down
void list_clear(list_ref list);
// Lists whose elements are symbols.
symbol_ref list_symbol(list_ref list, uint32_t index);
void list_append_symbol(list_ref list, symbol_ref symbol);

// ---- symbol header
// The kind and the segment are the first two 16-bit fields of every symbol record.
inline int16_t symbol_kind(symbol_ref symbol) {  // 0 for symbol 0
  return !symbol ? 0 : static_cast<int16_t>(mem_read16(symbol.at));
}
std::string symbol_name(symbol_ref symbol);
inline int16_t symbol_segment(symbol_ref symbol) {
  return !symbol ? 0 : static_cast<int16_t>(mem_read16(symbol.at + 2));
}
void set_symbol_segment(symbol_ref symbol, int16_t segment);
int32_t symbol_offset(symbol_ref symbol);
void set_symbol_offset(symbol_ref symbol, int32_t offset);
int16_t symbol_flags(symbol_ref symbol);
void set_symbol_flags(symbol_ref symbol, int16_t flags);
bool symbol_has_flag(symbol_ref symbol, int16_t bit);
void set_symbol_flag(symbol_ref symbol, int16_t bit, bool on = true);

// ---- fields by kind (a field the kind does not have: ERR_INTERNAL, reads give 0)
int32_t label_first_reference(symbol_ref label);
void set_label_first_reference(symbol_ref label, int32_t position);
type_ref variable_type(symbol_ref variable);
void set_variable_type(symbol_ref variable, type_ref type);
symbol_ref variable_owner(symbol_ref variable);  // record symbol owning a member, or 0
void set_variable_owner(symbol_ref variable, symbol_ref owner);
type_ref type_symbol_record(symbol_ref type_symbol);
void set_type_symbol_record(symbol_ref type_symbol, type_ref record_type);
// Program and procedure symbols.
uint32_t scope_hash_table(symbol_ref scope);
context_ref symbol_context(symbol_ref scope);  // saved code generation context, 0 if none
void set_symbol_context(symbol_ref scope, context_ref context);
list_ref symbol_labels(symbol_ref scope);
list_ref symbol_init_list(symbol_ref scope);     // locals to initialise on entry
list_ref symbol_release_list(symbol_ref scope);  // locals to release at exit
list_ref symbol_procedures(symbol_ref scope);    // the program's SUBs and FUNCTIONs
int32_t symbol_code_size(symbol_ref scope);
void set_symbol_code_size(symbol_ref scope, int32_t size);
// Procedure symbols only.
type_ref procedure_result_type(symbol_ref procedure);  // none_type() for a SUB
void set_procedure_result_type(symbol_ref procedure, type_ref type);
list_ref procedure_parameters(symbol_ref procedure);           // of the definition
list_ref procedure_declared_parameters(symbol_ref procedure);  // of the DECLARE
int32_t procedure_parameter_block_size(symbol_ref procedure);
void set_procedure_parameter_block_size(symbol_ref procedure, int32_t size);
int32_t procedure_frame_size(symbol_ref procedure);
void set_procedure_frame_size(symbol_ref procedure, int32_t size);

// ---- type records
// The kind is the first 16-bit field of a type record.
inline int16_t type_kind(type_ref type) {  // 0 for type 0
  return !type ? 0 : static_cast<int16_t>(mem_read16(type.at));
}
int16_t type_scalar_code(type_ref type);
type_ref type_element_type(type_ref array_type);
void set_type_element_type(type_ref array_type, type_ref element);
list_ref type_dimensions(type_ref array_type);  // list of dimension records
list_ref type_members(type_ref record_type);    // record and field-record types
int32_t type_string_length(type_ref fixed_string_type);  // or the length of TYPE_BYTES
void set_type_string_length(type_ref fixed_string_type, int32_t length);
