// The disassembler: instruction lengths and names come from the opcode list.
#include "vm/disassemble.h"

#include <cstdio>
#include <cstring>

#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/opcodes.h"

namespace {
// Reads n bytes (at most 4) in host byte order into a zeroed v, so an address past 32 bits or a
// range mem_valid rejects reads as 0; decode forms addresses a few bytes past UINT32_MAX near the
// top of the space.
uint32_t peek(uint64_t at, uint32_t n) {
  uint32_t v = 0;
  if (at <= UINT32_MAX && mem_valid(static_cast<uint32_t>(at), n)) std::memcpy(&v, store + at, n);
  return v;
}

// Eight upper-case hex digits, zero-padded: 0x30 gives 00000030.
std::string hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Appends the operand text of the instruction at `at`; returns the instruction length.
// A table that would run past `to` is cut off there.
uint64_t decode(uint64_t at, uint64_t to, const opcode_info& info, op code, std::string& out) {
  char text[64];
  const uint64_t p = at + 1;
  switch (info.operand_size) {
    case OPERAND_RANGE_TABLE: {
      const int64_t lo = static_cast<int32_t>(peek(p, 4)), hi = static_cast<int32_t>(peek(p + 4, 4));
      // One target per value from lo to hi plus the default after them, never fewer than one:
      // lo=1, hi=3 gives 4, the last printed after the bracket. The sum runs in 64 bits, so int32
      // extremes cannot overflow.
      const int64_t entries = hi - lo + 2 < 1 ? 1 : hi - lo + 2;
      std::snprintf(text, sizeof text, " %lld %lld [", static_cast<long long>(lo), static_cast<long long>(hi));
      out += text;
      uint64_t e = p + 8;
      // An entry whose 4 bytes would pass `to` ends the table; the returned length stops at that
      // entry, and the listing decodes any bytes left before `to` as opcodes.
      for (int64_t i = 0; i < entries && e + 4 <= to; ++i, e += 4) {
        if (i == entries - 1) out += "] ";
        else if (i > 0) out += ' ';
        out += hex8(peek(e, 4));
      }
      return e - at;
    }
    case OPERAND_KEY_TABLE: {
      const int64_t n = static_cast<int32_t>(peek(p, 4));
      // n key:target pairs plus the default pair, a negative n counting as none: n=2 gives 3.
      const int64_t pairs = (n < 0 ? 0 : n) + 1;
      std::snprintf(text, sizeof text, " %lld [", static_cast<long long>(n));
      out += text;
      uint64_t e = p + 4;
      for (int64_t i = 0; i < pairs && e + 8 <= to; ++i, e += 8) {
        if (i == pairs - 1) out += "] ";
        else if (i > 0) out += ' ';
        std::snprintf(text, sizeof text, "%d:%s", static_cast<int32_t>(peek(e, 4)), hex8(peek(e + 4, 4)).c_str());
        out += text;
      }
      return e - at;
    }
    default:
      break;
  }
  const uint32_t size = static_cast<uint32_t>(info.operand_size);
  switch (code) {
    case op::PUSH8:
      std::snprintf(text, sizeof text, " %u", peek(p, 1));
      break;
    case op::PUSH16:
      std::snprintf(text, sizeof text, " %d", static_cast<int16_t>(peek(p, 2)));
      break;
    case op::PUSHSNG: {
      const uint32_t bits = peek(p, 4);
      float f;
      std::memcpy(&f, &bits, 4);
      std::snprintf(text, sizeof text, " %.9g", static_cast<double>(f));
      break;
    }
    case op::PUSHDBL: {
      // The low word is at p and the high word at p+4.
      const uint64_t bits = uint64_t{peek(p + 4, 4)} << 32 | peek(p, 4);
      double d;
      std::memcpy(&d, &bits, 8);
      std::snprintf(text, sizeof text, " %.17g", d);
      break;
    }
    case op::ESC: {
      const int16_t number = static_cast<int16_t>(peek(p, 2));
      const char* name = escape_name(number);
      // An unnamed number prints as its 16-bit pattern, so -1 gives FFFF.
      if (name != nullptr) std::snprintf(text, sizeof text, " %s", name);
      else std::snprintf(text, sizeof text, " %04X", static_cast<unsigned>(static_cast<uint16_t>(number)));
      break;
    }
    default:
      // Only 4-byte operands are shown; other sizes print nothing, though the returned length
      // still skips them.
      if (size == 4) std::snprintf(text, sizeof text, " %d", static_cast<int32_t>(peek(p, 4)));
      else text[0] = '\0';
      break;
  }
  out += text;
  return 1 + size;
}

// names_only drops the address column and the operands, but decode still runs for the length.
template <bool names_only>
std::string listing(uint32_t from, uint32_t to) {
  std::string out;
  // at is 64-bit, so adding a length near the top of the 32-bit space cannot wrap round below to.
  for (uint64_t at = from; at < to;) {
    const uint8_t byte = static_cast<uint8_t>(peek(at, 1));
    const opcode_info& info = opcode_table[byte];
    if (!names_only) out += hex8(static_cast<uint32_t>(at)) + "  ";
    if (info.name == nullptr) {
      char text[16];
      std::snprintf(text, sizeof text, " %02X", byte);
      out += "??";
      if (!names_only) out += text;
      out += '\n';
      ++at;
      continue;
    }
    out += info.name;
    std::string operands;
    const uint64_t length = decode(at, to, info, static_cast<op>(byte), operands);
    if (!names_only) out += operands;
    out += '\n';
    at += length;
  }
  return out;
}
}  // namespace

std::string tvm_disassemble(uint32_t from, uint32_t to) { return listing<false>(from, to); }
std::string tvm_opcode_names(uint32_t from, uint32_t to) { return listing<true>(from, to); }
