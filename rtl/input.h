// Line-oriented input on channels (INPUT, LINE INPUT, READ, INPUT$), the DATA list
// pointer, and the keyboard queue behind INKEY$, KEY traps and SLEEP.
#pragma once
#include <cstdint>
#include <string>

// Start of a run: empty line buffers, an empty key queue, the keyboard in program
// mode (host/keyboard.h).
void input_reset();
// End of a run: the keyboard back in the mode it had before.
void input_finish();

// The next item of file number f's current line (reading lines as needed): quotes
// group, a doubled quote inside quotes is one quote, leading blanks are skipped and a
// comma ends an unquoted item. With whole_line, the rest of the line. "" on error.
std::string input_next_item(int32_t f, bool whole_line);

// Polls the keyboard once: a key is appended to the queue; Ctrl+C raises ERR_CONTROL_C.
void keys_poll();
// The first queued key text, false when the queue is empty.
bool key_queue_peek(std::string& key);
// Removes the first queued key.
void key_queue_drop();
// Removes the first queued extended key (CHR$(0) + scan code) whose scan code wanted
// accepts and returns that scan code; 0 when none is queued. Other keys keep their order.
int key_queue_take_extended(bool (*wanted)(int scan_code));
// Empties the queue (a restart of the program).
void key_queue_clear();

// Hooks of the KEY traps: trapped(scan) tells whether a trap is on for an extended
// key's scan code, so INKEY$ leaves that key queued for it; poll() runs the key-trap
// part of event polling once per SLEEP second and returns true when a trap fired,
// which ends the SLEEP. Either may be null.
void set_key_trap_hooks(bool (*trapped)(int scan_code), bool (*poll)());
