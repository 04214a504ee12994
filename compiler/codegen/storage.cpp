// Variable storage and access: declarations, addresses, loads, stores, conversions,
// typed opcodes, string constants, and set-up and release code of variables.
#include "compiler/codegen/storage.h"

#include "compiler/codegen/emitter.h"
#include "compiler/lexer/symbols.h"
#include "image/image_format.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/table.h"

namespace {

// A null type never matches; otherwise the type must be the very handle that scalar_type returns
// for that code.
bool is_scalar(type_ref type, int16_t code) { return type && type == scalar_type(code); }
bool is_numeric(type_ref type) {
  return is_scalar(type, SCALAR_INTEGER) || is_scalar(type, SCALAR_LONG) ||
         is_scalar(type, SCALAR_SINGLE) || is_scalar(type, SCALAR_DOUBLE);
}
bool is_string(type_ref type) { return type && type == string_type(); }
// These go by type_kind, so every fixed-length string matches whatever its length, while is_string
// matches only the one variable-length string type.
bool is_fixed(type_ref type) { return type_kind(type) == TYPE_FIXED_STRING; }
bool is_array(type_ref type) { return type_kind(type) == TYPE_ARRAY; }
bool is_record(type_ref type) { return type_kind(type) == TYPE_RECORD; }
bool is_field_buffer(type_ref type) { return type_kind(type) == TYPE_FIELD_RECORD; }

// The program or procedure whose lists take a new variable: the innermost such scope.
symbol_ref owning_procedure() {
  // Walks from the innermost scope outwards, so a variable declared while a TYPE or FIELD scope is
  // open inside a procedure still finds that procedure; with no program or procedure scope open
  // the result is an empty symbol.
  for (int depth = scope_count() - 1; depth >= 0; --depth) {
    const symbol_ref scope = scope_at(depth);
    const int16_t kind = symbol_kind(scope);
    if (kind == SYM_PROGRAM || kind == SYM_PROCEDURE) return scope;
  }
  return {};
}

// The TYPE symbol or FIELD buffer being filled (classes 5 and 6).
symbol_ref container() { return current_scope(); }
type_ref container_type(symbol_ref scope) {
  // A TYPE symbol holds its record type apart from itself, while a FIELD buffer is a variable
  // whose own type carries the member list.
  return symbol_kind(scope) == SYM_TYPE ? type_symbol_record(scope) : variable_type(scope);
}

symbol_ref member_named(list_ref members, const std::string& name) {
  // The wanted name is upper-cased before it is compared with the stored member names, and the
  // first member with that name wins.
  const std::string wanted = upper_name(name);
  for (uint32_t i = 0; i < list_count(members); ++i)
    if (symbol_name(list_symbol(members, i)) == wanted) return list_symbol(members, i);
  return {};
}

// Same type for a definition's parameter and its DECLAREd one.
bool parameter_matches(type_ref declared, type_ref defined) {
  // A declared any_type accepts any definition. Fixed-length strings compare by length rather than
  // by handle, so a declared STRING * 10 and a defined STRING * 10 match even as distinct type
  // handles.
  if (declared == any_type() || declared == defined) return true;
  if (is_array(declared) && is_array(defined)) {
    const type_ref element = type_element_type(declared);
    return element == any_type() || element == type_element_type(defined) ||
           (is_fixed(element) && is_fixed(type_element_type(defined)) &&
            type_string_length(element) == type_string_length(type_element_type(defined)));
  }
  return is_fixed(declared) && is_fixed(defined) &&
         type_string_length(declared) == type_string_length(defined);
}

void check_against_declaration(symbol_ref procedure, symbol_ref parameter) {
  if (!symbol_has_flag(procedure, SYMF_DECLARED)) return;
  const list_ref declared = procedure_declared_parameters(procedure);
  // The index is the count of parameters already defined, which is the position the new one will
  // take, because this check runs before the append in declare_variable. For the third parameter
  // the index is 2 and is compared with the declared list's third entry. A definition with more
  // parameters than the DECLARE is a mismatch.
  const uint32_t index = list_count(procedure_parameters(procedure));
  if (index >= list_count(declared) ||
      !parameter_matches(variable_type(list_symbol(declared, index)), variable_type(parameter)))
    raise_error(ERR_DECLARATION_MISMATCH);
}

// Descriptor of a string array, then (count, data address) for the N escapes.
void emit_string_slots(symbol_ref array) {
  // Duplicating the handle lets ESC_ARRAY_COUNT consume one copy; the swap brings the other copy
  // to the top for ESC_ARRAY_DATA, leaving the count below the data address.
  emit_address(array, ADDRESS_HANDLE);
  emit_op(op::DUP4);
  emit_escape(ESC_ARRAY_COUNT);
  emit_op(op::SWAP44);
  emit_escape(ESC_ARRAY_DATA);
}

// Every fixed-length member of a record, nested records flattened: (offset, length).
void push_fixed_members(type_ref record_type, int32_t base, int32_t& count) {
  const list_ref members = type_members(record_type);
  for (uint32_t i = 0; i < list_count(members); ++i) {
    const symbol_ref member = list_symbol(members, i);
    const type_ref type = variable_type(member);
    // Offsets are relative to the start of one element; a nested record adds its own offset as the
    // base. Example: A STRING * 4 at 0 and a record at 8 holding B STRING * 6 at 2 push (4, 0) and
    // (6, 10), and count becomes 2.
    const int32_t offset = base + symbol_offset(member);
    if (is_fixed(type)) {
      emit_push32(type_string_length(type));
      emit_push32(offset);
      ++count;
    } else if (is_record(type)) {
      push_fixed_members(type, offset, count);
    }
  }
}

bool has_fixed_members(type_ref record_type) {
  const list_ref members = type_members(record_type);
  for (uint32_t i = 0; i < list_count(members); ++i) {
    const type_ref type = variable_type(list_symbol(members, i));
    if (is_fixed(type) || (is_record(type) && has_fixed_members(type))) return true;
  }
  return false;
}

}  // namespace

// ---- declarations

symbol_ref declare_variable(const std::string& name, type_ref type, set_up when) {
  // Kept as a copy because a STATIC local switches the class to global for allocate_storage and
  // must get the class back afterwards.
  const storage_kind storage_class = codegen.storage_class;
  symbol_ref existing;
  // Members are looked up only among the container's members, DECLARE parameters are never checked
  // for duplicates, and every other class looks only in the current scope.
  if (storage_class == storage_kind::member) existing = member_named(type_members(container_type(container())), name);
  else if (storage_class != storage_kind::declare) existing = find_symbol(name, lookup::current_scope);
  if (existing) {
    if (symbol_kind(existing) == SYM_VARIABLE && is_array(variable_type(existing))) {
      // An existing array of the scope is re-dimensioned in place, which needs its new bounds
      // already on the stack, and the old symbol is returned.
      emit_var_init(existing, true);
      return existing;
    }
    raise_error(ERR_DUPLICATE_DEFINITION);
    return {};
  }
  // The untyped any_type is accepted only in DECLARE lists, TYPE members and FIELD variables;
  // elsewhere it is a syntax error.
  if (type == any_type() && (storage_class == storage_kind::global || storage_class == storage_kind::local ||
                             storage_class == storage_kind::parameter)) {
    raise_error(ERR_SYNTAX);
    return {};
  }
  const symbol_ref variable = new_symbol(name, SYM_VARIABLE);
  if (!variable) return {};
  set_variable_type(variable, type);
  const bool kept = storage_class == storage_kind::local && codegen.static_locals && !is_array(type) &&
                    !is_field_buffer(type);
  // A kept STATIC local is listed under PROGRAM, so its set-up and release run in the main program
  // and not on every call.
  const symbol_ref procedure = kept ? codegen.program : owning_procedure();
  switch (storage_class) {
    case storage_kind::declare:
      // A DECLARE parameter gets no storage and no scope entry; it only fills the list that
      // check_against_declaration later reads by position.
      list_append_symbol(procedure_declared_parameters(procedure), variable);
      return variable;
    case storage_kind::parameter:
      // Parameters always hold the argument's address, so emit_address adds a load for them; their
      // offsets come later from end_parameters.
      set_symbol_flag(variable, SYMF_BY_REFERENCE);
      check_against_declaration(procedure, variable);
      if (error_pending()) return {};
      declare_symbol(variable, false);
      list_append_symbol(procedure_parameters(procedure), variable);
      return variable;
    case storage_kind::member:
    case storage_kind::field: {
      const symbol_ref owner = container();
      // The owner is set before allocate_storage, which reads the container, and the append comes
      // after it, so a FIELD variable's offset is its index: the third one gets 2.
      set_variable_owner(variable, owner);
      allocate_storage(variable);
      list_append_symbol(type_members(container_type(owner)), variable);
      return variable;
    }
    default:
      break;
  }
  declare_symbol(variable, false);
  if (error_pending()) return {};
  if (is_array(type)) codegen.array_declared = true;
  // The class is switched to global only for the allocation, so a kept local lands in BSS while
  // its symbol stays in the procedure's scope.
  if (kept) codegen.storage_class = storage_kind::global;
  allocate_storage(variable);
  codegen.storage_class = storage_class;
  if (!type_requires_init(type)) return variable;
  // Records keep no handle; only FIELD buffers among the two are released.
  if (!is_record(type) && !is_field_buffer(type)) {
    if (when == set_up::here && !kept) emit_var_init(variable, false);
    else list_append_symbol(symbol_init_list(procedure), variable);
  }
  if (!is_record(type)) list_append_symbol(symbol_release_list(procedure), variable);
  return variable;
}

void allocate_storage(symbol_ref variable) {
  const uint32_t size = type_size(variable_type(variable));
  switch (codegen.storage_class) {
    case storage_kind::global:
      set_symbol_segment(variable, SEG_BSS);
      // The offset is the BSS size before growth: with 40 bytes in use, a 4-byte variable gets
      // offset 40 and the size becomes 44.
      set_symbol_offset(variable, static_cast<int32_t>(codegen.bss_size));
      codegen.bss_size += size;
      break;
    case storage_kind::local:
      codegen.frame_size += size;
      // The frame offset moves down first, so each local's offset is negative and names its lowest
      // byte: an 8-byte local takes -8, and a 4-byte one after it takes -12.
      current_context.frame_offset -= static_cast<int32_t>(size);
      set_symbol_segment(variable, SEG_FRAME);
      set_symbol_offset(variable, current_context.frame_offset);
      break;
    case storage_kind::member:
      set_symbol_segment(variable, SEG_RECORD);
      // The offset is the record's size before this member is appended.
      set_symbol_offset(variable, static_cast<int32_t>(type_size(container_type(container()))));
      break;
    case storage_kind::field:
      set_symbol_segment(variable, SEG_RECORD);
      // The member count before the append serves as the field's index, and emit_address passes
      // that index to the FIELD escapes.
      set_symbol_offset(variable,
                        static_cast<int32_t>(list_count(type_members(container_type(container())))));
      break;
    default:
      break;  // DECLARE lists have no storage; parameters get theirs from end_parameters
  }
}

// ---- access

void emit_address(symbol_ref variable, int flags) {
  const type_ref type = variable_type(variable);
  if (symbol_segment(variable) == SEG_RECORD) {
    const symbol_ref owner = variable_owner(variable);
    if (symbol_kind(owner) == SYM_TYPE) {
      // The member's own address is on the stack already.
      if (is_fixed(type)) {
        emit_push32(type_string_length(type));
        emit_op(op::SWAP44);
      } else if ((flags & ADDRESS_HANDLE) && (is_string(type) || is_array(type))) {
        emit_op(op::LOAD32);
      }
      return;
    }
    if (symbol_kind(owner) == SYM_VARIABLE && is_field_buffer(variable_type(owner))) {
      // Each of the two escapes consumes the field index and the buffer handle; the first pushes
      // the width, and the second pushes the field's place in the buffer, above it.
      const int32_t field = symbol_offset(variable);
      emit_push32(field);
      emit_address(owner, ADDRESS_HANDLE);
      emit_escape(ESC_FIELD_WIDTH);
      emit_push32(field);
      emit_address(owner, ADDRESS_HANDLE);
      emit_escape(ESC_FIELD_OFFSET);
      return;
    }
    raise_error(ERR_INTERNAL);
    set_error_message("Member of neither a record nor a FIELD buffer");
    return;
  }
  if (is_fixed(type)) emit_push32(type_string_length(type));
  if (symbol_segment(variable) == SEG_FRAME) {
    // FRAMEADDR's 4-byte operand is the symbol fixup, patched with the frame offset; other
    // segments push the address through a fixed-up PUSH32.
    emit_op(op::FRAMEADDR);
    emit_symbol_ref(variable, false);
  } else {
    emit_symbol_ref(variable, true);
  }
  if (symbol_has_flag(variable, SYMF_BY_REFERENCE)) emit_op(op::LOAD32);

  if (is_array(type)) {
    // The variable's slot holds the array handle; ESC_ARRAY_ELEMENT takes the subscripts below it
    // and the loaded handle on top. Without ADDRESS_HANDLE an unsubscripted array yields the slot
    // itself, which emit_var_init stores a new handle into.
    if (flags & ADDRESS_SUBSCRIPTED) {
      emit_op(op::LOAD32);
      emit_escape(ESC_ARRAY_ELEMENT);
      const type_ref element = type_element_type(type);
      if (is_fixed(element)) {
        emit_push32(type_string_length(element));
        emit_op(op::SWAP44);
      } else if ((flags & ADDRESS_HANDLE) && (is_string(element) || is_array(element))) {
        emit_op(op::LOAD32);
      }
    } else if (flags & ADDRESS_HANDLE) {
      emit_op(op::LOAD32);
    }
  } else if ((is_string(type) || is_field_buffer(type)) && (flags & ADDRESS_HANDLE)) {
    emit_op(op::LOAD32);
  }
}

void emit_load(symbol_ref variable) { emit_load_type(variable_type(variable)); }

void emit_load_type(type_ref type) {
  // Only numeric types are loaded; strings, fixed strings and records stay as addresses.
  if (is_numeric(type)) emit_typed_op(op::LOAD32, type);
}

void emit_typed_op(op generic, type_ref type) {
  // INTEGER values are 32 bits wide on the stack, so only the load is narrowed to LOAD16 and every
  // other generic is used as it is.
  if (is_scalar(type, SCALAR_INTEGER)) {
    emit_op(generic == op::LOAD32 ? op::LOAD16 : generic);
    return;
  }
  if (is_scalar(type, SCALAR_LONG)) {
    emit_op(generic);
    return;
  }
  const bool single = is_scalar(type, SCALAR_SINGLE);
  // Non-numeric types emit nothing, and for SINGLE and DOUBLE only the generics listed below have
  // a floating form.
  if (!single && !is_scalar(type, SCALAR_DOUBLE)) return;
  switch (generic) {
    case op::LOAD32: emit_op(single ? op::LOAD32 : op::LOAD64); break;
    case op::DUP4: emit_op(single ? op::DUP4 : op::DUP8); break;
    case op::SWAP44: emit_op(single ? op::SWAP44 : op::SWAP88); break;
    case op::ADDL: emit_op(single ? op::ADDS : op::ADDD); break;
    case op::SUBL: emit_op(single ? op::SUBS : op::SUBD); break;
    case op::MULL: emit_op(single ? op::MULS : op::MULD); break;
    case op::DIVL: emit_op(single ? op::DIVS : op::DIVD); break;
    case op::MODL: emit_op(single ? op::MODS : op::MODD); break;
    case op::POWS: emit_op(single ? op::POWS : op::POWD); break;
    case op::NEGL: emit_op(single ? op::NEGS : op::NEGD); break;
    case op::SIGNL:
      // The sign comes back as LONG; SGN keeps its operand's type.
      emit_op(single ? op::SIGNS : op::SIGND);
      emit_op(single ? op::CVTLS : op::CVTLD);
      break;
    case op::CMPL: emit_op(single ? op::CMPS : op::CMPD); break;
    default: break;
  }
}

void emit_convert(type_ref from, type_ref to) {
  if (is_numeric(from) && is_numeric(to)) {
    const bool from_int = is_scalar(from, SCALAR_INTEGER) || is_scalar(from, SCALAR_LONG);
    const bool to_int = is_scalar(to, SCALAR_INTEGER) || is_scalar(to, SCALAR_LONG);
    // Example: LONG to DOUBLE emits CVTLD, SINGLE to INTEGER emits CVTSL, and INTEGER to LONG
    // emits nothing.
    if (from == to || (from_int && to_int)) return;  // both 32 bits on the stack
    if (from_int) emit_op(is_scalar(to, SCALAR_SINGLE) ? op::CVTLS : op::CVTLD);
    else if (is_scalar(from, SCALAR_SINGLE)) emit_op(to_int ? op::CVTSL : op::CVTSD);
    else emit_op(to_int ? op::CVTDL : op::CVTDS);
    return;
  }
  if (is_record(from) && from == to) return;
  // Any mix of variable and fixed-length strings passes with no code; emit_store chooses the
  // escape that copies between them.
  if ((is_string(from) || is_fixed(from)) && (is_string(to) || is_fixed(to))) return;
  raise_error(ERR_TYPE_MISMATCH);
}

void emit_store(type_ref target, type_ref source, bool left_justify) {
  // An any_type source is taken as the target's own type, so no conversion is emitted.
  if (source == any_type()) source = target;
  if (is_numeric(target)) {
    if (!is_numeric(source)) {
      raise_error(ERR_TYPE_MISMATCH);
      return;
    }
    emit_convert(source, target);
    // The target alone chooses the store width: storing a DOUBLE into an INTEGER emits CVTDL, then
    // STORE16.
    if (is_scalar(target, SCALAR_INTEGER)) emit_op(op::STORE16);
    else if (is_scalar(target, SCALAR_DOUBLE)) emit_op(op::STORE64);
    else emit_op(op::STORE32);
    return;
  }
  if (is_record(target) && source == target) {
    // Records copy only when both sides are the same type, moving its full byte size.
    emit_push32(static_cast<int32_t>(type_size(target)));
    emit_escape(ESC_MEMMOVE);
    return;
  }
  if (is_fixed(target) && is_fixed(source)) {
    emit_escape(ESC_FIXED_COPY);
    return;
  }
  if (is_fixed(target) && is_string(source)) {
    // left_justify is used only in this combination of a fixed-length target and a string source.
    emit_escape(left_justify ? ESC_FIXED_STORE_LEFT : ESC_FIXED_STORE_RIGHT);
    return;
  }
  if (is_string(target) && is_fixed(source)) {
    emit_escape(ESC_STR_FROM_FIXED);
    return;
  }
  if (is_string(target) && is_string(source)) {
    emit_escape(ESC_STR_ASSIGN);
    return;
  }
  raise_error(ERR_TYPE_MISMATCH);
}

void emit_string_constant(const std::string& text) {
  // Text longer than COUNTED_LIMIT is cut. "HELLO" becomes the 2-byte count 5 followed by five
  // bytes, and at is the offset of the count.
  const uint16_t length = static_cast<uint16_t>(text.size() > COUNTED_LIMIT ? COUNTED_LIMIT : text.size());
  const uint32_t at = emit_data(&length, 2);
  emit_data(text.data(), length);
  const symbol_ref temporary = temp_variable(string_type(), true);
  if (!temporary) return;
  emit_address(temporary, ADDRESS_HANDLE);
  emit_op(op::DUP4);
  emit_op(op::PUSH32);
  // The fixup is added after the PUSH32 opcode and before the zero dword, so its offset names that
  // dword, which is patched with the data-segment offset at.
  add_fixup(current_context.fixups, FIXUP_RESOLVED, SEG_CODE, code_position(), SEG_DATA, at);
  emit_dword(0);
  emit_escape(ESC_STR_FROM_CONST);
}

// ---- set-up and release

void emit_var_init(symbol_ref variable, bool redimension) {
  const type_ref type = variable_type(variable);
  if (is_string(type)) {
    // Address first and new handle on top, the order STORE32 takes.
    emit_address(variable, 0);
    emit_escape(ESC_STR_NEW);
    emit_op(op::STORE32);
    return;
  }
  if (is_fixed(type)) {
    emit_address(variable, 0);
    emit_escape(ESC_FIXED_CLEAR);
    return;
  }
  if (!is_array(type)) return;
  const type_ref element = type_element_type(type);
  if (redimension) {
    // Re-dimensioning first frees each string element and clears the old array; the new bounds
    // pushed earlier stay under all of this.
    if (is_string(element)) {
      emit_string_slots(variable);
      emit_escape(ESC_STR_FREE_N);
    }
    emit_address(variable, ADDRESS_HANDLE);
    emit_escape(ESC_ARRAY_CLEAR);
  }
  // The bounds were pushed before: by DIM, REDIM or the implicit dimension at link.
  emit_push32(static_cast<int32_t>(list_count(type_dimensions(type))));
  if (redimension) {
    emit_address(variable, ADDRESS_HANDLE);
    emit_escape(ESC_ARRAY_REDIM);
  } else {
    emit_push32(static_cast<int32_t>(type_size(element)));
    emit_escape(ESC_ARRAY_DIM);
    emit_address(variable, 0);
    // ESC_ARRAY_DIM leaves the new handle; the swap puts it above the slot's address for STORE32.
    emit_op(op::SWAP44);
    emit_op(op::STORE32);
  }
  if (is_string(element)) {
    emit_string_slots(variable);
    emit_escape(ESC_STR_NEW_N);
  } else if (is_record(element) && has_fixed_members(element)) {
    int32_t count = 0;
    push_fixed_members(element, 0, count);
    emit_push32(count);
    emit_address(variable, ADDRESS_HANDLE);
    // The handle is tripled so that the element size, the element count and the data address can
    // each consume one copy, above the (length, offset) pairs and their count.
    emit_op(op::DUP4);
    emit_op(op::DUP4);
    emit_escape(ESC_ARRAY_ELEMENT_SIZE);
    emit_op(op::SWAP44);
    emit_escape(ESC_ARRAY_COUNT);
    emit_op(op::SWAP48);
    emit_escape(ESC_ARRAY_DATA);
    emit_escape(ESC_FIXED_CLEAR_RECORDS);
  }
}

void emit_var_release(symbol_ref variable) {
  const type_ref type = variable_type(variable);
  if (is_string(type)) {
    // String elements are freed before their array, since the array's data holds their handles.
    // Numeric variables, fixed strings and records release nothing.
    emit_address(variable, ADDRESS_HANDLE);
    emit_escape(ESC_STR_FREE);
  } else if (is_array(type)) {
    if (is_string(type_element_type(type))) {
      emit_string_slots(variable);
      emit_escape(ESC_STR_FREE_N);
    }
    emit_address(variable, ADDRESS_HANDLE);
    emit_escape(ESC_ARRAY_FREE);
  } else if (is_field_buffer(type)) {
    emit_address(variable, ADDRESS_HANDLE);
    emit_escape(ESC_FIELD_FREE);
  }
}
