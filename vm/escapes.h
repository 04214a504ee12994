// The escape numbers of the runtime services: one list drives the constants, the
// handler declarations, the dispatch table and the disassembler names.
#pragma once
#include <cstdint>

// X(name, number, handler), in number order. A handler pops its operands (top first),
// pushes its result and raises on failure; it never returns a status.
#define TVM_ESCAPES(X) \
  X(ESC_SIN, 0x101, esc_sin) \
  X(ESC_COS, 0x102, esc_cos) \
  X(ESC_TAN, 0x103, esc_tan) \
  X(ESC_ATN, 0x104, esc_atn) \
  X(ESC_EXP, 0x105, esc_exp) \
  X(ESC_LOG, 0x108, esc_log) \
  X(ESC_SQR, 0x10B, esc_sqr) \
  X(ESC_RND, 0x10C, esc_rnd) \
  X(ESC_RANDOMIZE, 0x10D, esc_randomize) \
  X(ESC_INT, 0x10E, esc_int) \
  X(ESC_ROUND16, 0x10F, esc_round16) \
  X(ESC_FIX, 0x110, esc_fix) \
  X(ESC_ABS_LONG, 0x111, esc_abs_long) \
  X(ESC_ABS_DOUBLE, 0x112, esc_abs_double) \
  X(ESC_CURSORX, 0x201, esc_cursorx) \
  X(ESC_CURSORY, 0x202, esc_cursory) \
  X(ESC_LOCATE, 0x203, esc_locate) \
  X(ESC_CURSOR_SHOW, 0x204, esc_cursor_show) \
  X(ESC_COLOR_FG, 0x205, esc_color_fg) \
  X(ESC_COLOR_BG, 0x206, esc_color_bg) \
  X(ESC_COLOR_BORDER, 0x207, esc_color_border) \
  X(ESC_CLS, 0x208, esc_cls) \
  X(ESC_SCREEN_SIZE, 0x209, esc_screen_size) \
  X(ESC_WIDTH_SAVE, 0x20A, esc_width_save) \
  X(ESC_ALLOC, 0x301, esc_alloc) \
  X(ESC_REALLOC, 0x302, esc_realloc) \
  X(ESC_FREE, 0x303, esc_free) \
  X(ESC_MEMMOVE, 0x304, esc_memmove) \
  X(ESC_STR_NEW, 0x401, esc_str_new) \
  X(ESC_STR_NEW_N, 0x402, esc_str_new_n) \
  X(ESC_STR_FREE, 0x403, esc_str_free) \
  X(ESC_STR_FREE_N, 0x404, esc_str_free_n) \
  X(ESC_LEN, 0x405, esc_len) \
  X(ESC_STRPTR, 0x406, esc_strptr) \
  X(ESC_STR_FROM_CONST, 0x407, esc_str_from_const) \
  X(ESC_STR_FROM_FIXED, 0x408, esc_str_from_fixed) \
  X(ESC_STR_LONG, 0x409, esc_str_long) \
  X(ESC_STR_SINGLE, 0x40A, esc_str_single) \
  X(ESC_STR_DOUBLE, 0x40B, esc_str_double) \
  X(ESC_CHR, 0x40C, esc_chr) \
  X(ESC_STR_ASSIGN, 0x40D, esc_str_assign) \
  X(ESC_STR_COMPARE, 0x40E, esc_str_compare) \
  X(ESC_STR_CONCAT, 0x40F, esc_str_concat) \
  X(ESC_SPACE, 0x410, esc_space) \
  X(ESC_UCASE, 0x411, esc_ucase) \
  X(ESC_LCASE, 0x412, esc_lcase) \
  X(ESC_LTRIM, 0x413, esc_ltrim) \
  X(ESC_RTRIM, 0x414, esc_rtrim) \
  X(ESC_LEFT, 0x415, esc_left) \
  X(ESC_RIGHT, 0x416, esc_right) \
  X(ESC_STRING_CODE, 0x417, esc_string_code) \
  X(ESC_STRING_TEXT, 0x418, esc_string_text) \
  X(ESC_INSTR, 0x419, esc_instr) \
  X(ESC_MID, 0x41A, esc_mid) \
  X(ESC_ASC, 0x41B, esc_asc) \
  X(ESC_VAL, 0x41C, esc_val) \
  X(ESC_CVI, 0x41D, esc_cvi) \
  X(ESC_CVS, 0x41E, esc_cvs) \
  X(ESC_MKI, 0x41F, esc_mki) \
  X(ESC_MKS, 0x420, esc_mks) \
  X(ESC_HEX_LONG, 0x421, esc_hex_long) \
  X(ESC_HEX_DOUBLE, 0x422, esc_hex_double) \
  X(ESC_FIXED_CLEAR, 0x423, esc_fixed_clear) \
  X(ESC_FIXED_CLEAR_RECORDS, 0x424, esc_fixed_clear_records) \
  X(ESC_FIXED_STORE_LEFT, 0x425, esc_fixed_store_left) \
  X(ESC_FIXED_STORE_RIGHT, 0x426, esc_fixed_store_right) \
  X(ESC_FIXED_COPY, 0x427, esc_fixed_copy) \
  X(ESC_MID_STORE, 0x42A, esc_mid_store) \
  X(ESC_ARRAY_DIM, 0x501, esc_array_dim) \
  X(ESC_ARRAY_REDIM, 0x502, esc_array_redim) \
  X(ESC_ARRAY_FREE, 0x503, esc_array_free) \
  X(ESC_ARRAY_CLEAR, 0x504, esc_array_clear) \
  X(ESC_ARRAY_ELEMENT, 0x505, esc_array_element) \
  X(ESC_ARRAY_DATA, 0x506, esc_array_data) \
  X(ESC_ARRAY_COUNT, 0x507, esc_array_count) \
  X(ESC_ARRAY_ELEMENT_SIZE, 0x508, esc_array_element_size) \
  X(ESC_ARRAY_PRESERVE, 0x50A, esc_array_preserve) \
  X(ESC_ARRAY_LBOUND, 0x540, esc_array_lbound) \
  X(ESC_ARRAY_UBOUND, 0x541, esc_array_ubound) \
  X(ESC_CHDIR, 0x601, esc_chdir) \
  X(ESC_KILL, 0x602, esc_kill) \
  X(ESC_FREEFILE, 0x603, esc_freefile) \
  X(ESC_OPEN, 0x604, esc_open) \
  X(ESC_CLOSE, 0x605, esc_close) \
  X(ESC_CLOSE_ALL, 0x606, esc_close_all) \
  X(ESC_INPUT_BEGIN, 0x607, esc_input_begin) \
  X(ESC_INPUT_LONG, 0x608, esc_input_long) \
  X(ESC_INPUT_SINGLE, 0x609, esc_input_single) \
  X(ESC_INPUT_DOUBLE, 0x60A, esc_input_double) \
  X(ESC_INPUT_STRING, 0x60B, esc_input_string) \
  X(ESC_LINE_INPUT, 0x60C, esc_line_input) \
  X(ESC_INPUT_CHARS, 0x60D, esc_input_chars) \
  X(ESC_GET, 0x60E, esc_get) \
  X(ESC_GET_RECORD, 0x60F, esc_get_record) \
  X(ESC_PRINT_LONG, 0x610, esc_print_long) \
  X(ESC_PRINT_SINGLE, 0x611, esc_print_single) \
  X(ESC_PRINT_DOUBLE, 0x612, esc_print_double) \
  X(ESC_PRINT_STRING, 0x613, esc_print_string) \
  X(ESC_WRITE_LONG, 0x614, esc_write_long) \
  X(ESC_WRITE_SINGLE, 0x615, esc_write_single) \
  X(ESC_WRITE_DOUBLE, 0x616, esc_write_double) \
  X(ESC_WRITE_STRING, 0x617, esc_write_string) \
  X(ESC_PRINT_ZONE, 0x618, esc_print_zone) \
  X(ESC_PRINT_NEWLINE, 0x619, esc_print_newline) \
  X(ESC_PUT, 0x61A, esc_put) \
  X(ESC_PUT_RECORD, 0x61B, esc_put_record) \
  X(ESC_WRITE_COMMA, 0x61C, esc_write_comma) \
  X(ESC_PRINT_QUERY, 0x61D, esc_print_query) \
  X(ESC_TAB, 0x61E, esc_tab) \
  X(ESC_EOF, 0x61F, esc_eof) \
  X(ESC_LOF, 0x620, esc_lof) \
  X(ESC_LOC, 0x621, esc_loc) \
  X(ESC_SEEK, 0x622, esc_seek) \
  X(ESC_WIDTH_OF, 0x623, esc_width_of) \
  X(ESC_WIDTH_CHANNEL, 0x624, esc_width_channel) \
  X(ESC_DATA_INIT, 0x625, esc_data_init) \
  X(ESC_RESTORE, 0x626, esc_restore) \
  X(ESC_FIELD, 0x627, esc_field) \
  X(ESC_FIELD_FREE, 0x628, esc_field_free) \
  X(ESC_FIELD_OFFSET, 0x629, esc_field_offset) \
  X(ESC_FIELD_WIDTH, 0x62A, esc_field_width) \
  X(ESC_SPC, 0x640, esc_spc) \
  X(ESC_USING_LONG, 0x641, esc_using_long) \
  X(ESC_USING_SINGLE, 0x642, esc_using_single) \
  X(ESC_USING_DOUBLE, 0x643, esc_using_double) \
  X(ESC_USING_STRING, 0x644, esc_using_string) \
  X(ESC_USING_END, 0x645, esc_using_end) \
  X(ESC_STATEMENT_END, 0x701, esc_statement_end) \
  X(ESC_RETURN_CHECK, 0x702, esc_return_check) \
  X(ESC_ON_ERROR, 0x703, esc_on_error) \
  X(ESC_RESUME, 0x704, esc_resume) \
  X(ESC_RESUME_NEXT, 0x705, esc_resume_next) \
  X(ESC_RESUME_AT, 0x706, esc_resume_at) \
  X(ESC_ERR, 0x707, esc_err) \
  X(ESC_RAISE, 0x708, esc_raise) \
  X(ESC_ERL, 0x709, esc_erl) \
  X(ESC_ERT, 0x70A, esc_ert) \
  X(ESC_ON_TIMER, 0x70B, esc_on_timer) \
  X(ESC_TIMER_ON, 0x70C, esc_timer_on) \
  X(ESC_TIMER_OFF, 0x70D, esc_timer_off) \
  X(ESC_TIMER_STOP, 0x70E, esc_timer_stop) \
  X(ESC_TIMER, 0x70F, esc_timer) \
  X(ESC_ON_KEY, 0x710, esc_on_key) \
  X(ESC_KEY_ON, 0x711, esc_key_on) \
  X(ESC_KEY_OFF, 0x712, esc_key_off) \
  X(ESC_KEY_STOP, 0x713, esc_key_stop) \
  X(ESC_INKEY, 0x714, esc_inkey) \
  X(ESC_SLEEP, 0x715, esc_sleep) \
  X(ESC_RESTART, 0x801, esc_restart) \
  X(ESC_SHELL_2, 0x802, esc_shell_2) \
  X(ESC_SHELL, 0x803, esc_shell) \
  X(ESC_EXIT_STATUS, 0x806, esc_exit_status) \
  X(ESC_BEEP, 0x901, esc_beep) \
  X(ESC_TIME, 0x902, esc_time) \
  X(ESC_DATE, 0x903, esc_date) \
  X(ESC_COMMAND, 0x904, esc_command) \
  X(ESC_ENVIRON, 0x905, esc_environ) \
  X(ESC_DOS_BLOAD, 0xA01, esc_dos_bload) \
  X(ESC_DOS_BSAVE, 0xA02, esc_dos_bsave) \
  X(ESC_DOS_CIRCLE, 0xA03, esc_dos_circle) \
  X(ESC_DOS_DEF_SEG, 0xA04, esc_dos_def_seg) \
  X(ESC_DOS_CLS, 0xA05, esc_dos_cls) \
  X(ESC_DOS_COORD_1, 0xA06, esc_dos_coord_1) \
  X(ESC_DOS_COORD_2, 0xA07, esc_dos_coord_2) \
  X(ESC_DOS_DRAW, 0xA08, esc_dos_draw) \
  X(ESC_DOS_GET, 0xA09, esc_dos_get) \
  X(ESC_DOS_PUT, 0xA0A, esc_dos_put) \
  X(ESC_DOS_LINE, 0xA0B, esc_dos_line) \
  X(ESC_DOS_PAINT, 0xA0C, esc_dos_paint) \
  X(ESC_DOS_PAINT_TILE, 0xA0D, esc_dos_paint_tile) \
  X(ESC_DOS_PALETTE, 0xA0E, esc_dos_palette) \
  X(ESC_DOS_PALETTE_SET, 0xA0F, esc_dos_palette_set) \
  X(ESC_DOS_PEEK, 0xA10, esc_dos_peek) \
  X(ESC_DOS_PLAY, 0xA11, esc_dos_play) \
  X(ESC_DOS_INP, 0xA12, esc_dos_inp) \
  X(ESC_DOS_OUT, 0xA13, esc_dos_out) \
  X(ESC_DOS_POINT_1, 0xA14, esc_dos_point_1) \
  X(ESC_DOS_POINT_2, 0xA15, esc_dos_point_2) \
  X(ESC_DOS_POKE, 0xA16, esc_dos_poke) \
  X(ESC_DOS_PRESET, 0xA17, esc_dos_preset) \
  X(ESC_DOS_PSET, 0xA18, esc_dos_pset) \
  X(ESC_DOS_SCREEN, 0xA19, esc_dos_screen) \
  X(ESC_DOS_SCREEN_FN, 0xA1A, esc_dos_screen_fn) \
  X(ESC_DOS_SOUND, 0xA1B, esc_dos_sound) \
  X(ESC_DOS_VIEW, 0xA1C, esc_dos_view) \
  X(ESC_DOS_VIEW_PRINT, 0xA1D, esc_dos_view_print) \
  X(ESC_DOS_VIEW_PRINT_RANGE, 0xA1E, esc_dos_view_print_range) \
  X(ESC_DOS_WAIT_2, 0xA1F, esc_dos_wait_2) \
  X(ESC_DOS_WAIT_3, 0xA20, esc_dos_wait_3) \
  X(ESC_DOS_WINDOW, 0xA21, esc_dos_window)

// Each constant equals its number from the list, so ESC_PRINT_LONG is 0x610: family 6 in the high
// byte, member 0x10 in the low. The largest, 0x0A21, fits the int16_t base. Numbers the list skips
// inside a family, such as 0x106 or 0x107, have no constant and no handler; escape_dispatch finds
// slot 0 for them and raises ERR_ILLEGAL_FUNCTION, while a number outside families 0x1 to 0xA
// raises ERR_ILLEGAL_OPERATION.
enum escape_number : int16_t {
// Each entry becomes one enumerator; the comma after the last is allowed in an enum, so the list
// needs no special final entry.
#define TVM_ESC_ENUM(id, number, handler) id = number,
  TVM_ESCAPES(TVM_ESC_ENUM)
#undef TVM_ESC_ENUM
};

// Every handler in the list is declared as a function taking and returning nothing; its operands
// travel on the TVM stack instead. escapes.cpp takes the address of each one in escape_handlers,
// so a program linking that table must define every handler, even one whose escape its code never
// uses, or the link fails.
#define TVM_ESC_DECLARE(id, number, handler) void handler();
// Adding an entry to TVM_ESCAPES therefore gives the escape its constant, its handler declaration,
// the next slot and its disassembler name at once; the handler's definition must still be written
// elsewhere.
TVM_ESCAPES(TVM_ESC_DECLARE)
#undef TVM_ESC_DECLARE

// Runs the service of a signed 16-bit escape number: ERR_ILLEGAL_OPERATION for an
// unknown family, ERR_ILLEGAL_FUNCTION for an unknown or reserved member.
void escape_dispatch(int16_t number);

// The name of an escape number, or nullptr when no escape has it.
const char* escape_name(int16_t number);

// The services by place: a caller that runs one number often (the fast loop) looks its
// place up once with escape_slot, 0 when no service has the number.
using escape_handler = void (*)();
// Index 0 is the handler that raises ERR_ILLEGAL_FUNCTION; from 1 on, the handlers follow the
// order of TVM_ESCAPES, so ESC_SIN is at 1, ESC_COS at 2 and ESC_DOS_WINDOW last. The definition
// in escapes.cpp is constexpr, which alone would give it internal linkage at namespace scope; it
// keeps external linkage because this extern declaration is seen there first through the include.
// The bound is not declared here, so only indexes from escape_slot are known to be in range.
extern const escape_handler escape_handlers[];
// Looks the number up in a byte table over 0x100 to 0xAFF; anything outside gives 0. A negative
// number is taken as its 16-bit pattern, so -1 becomes 0xFFFF, past the table. Calling
// escape_handlers[escape_slot(n)]() matches escape_dispatch(n) for every number inside the
// families, but for a number outside them it raises ERR_ILLEGAL_FUNCTION where escape_dispatch
// raises ERR_ILLEGAL_OPERATION.
uint16_t escape_slot(int16_t number);
