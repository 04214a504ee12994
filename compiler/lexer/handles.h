// Handles of the records the compiler keeps in its memory store.
#pragma once
#include <compare>
#include <cstdint>

// A handle of a record in the compiler store: its address, 0 for none. Each kind of
// record has its own handle type, so passing a type where a symbol belongs does not
// compile; the layout stays one uint32_t.
template <class kind>
struct store_ref {
  uint32_t at = 0;
  constexpr store_ref() = default;
  constexpr explicit store_ref(uint32_t address) : at(address) {}
  constexpr explicit operator bool() const { return at != 0; }
  friend constexpr bool operator==(store_ref, store_ref) = default;
  // By address, so that handles can key ordered sets and maps.
  friend constexpr auto operator<=>(store_ref, store_ref) = default;
};
using type_ref = store_ref<struct type_record>;
using symbol_ref = store_ref<struct symbol_record>;
using list_ref = store_ref<struct list_record>;
using context_ref = store_ref<struct codegen_context>;  // a procedure's saved code generation state
