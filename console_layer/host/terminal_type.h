// Whether the user's terminal, as TERM names it, can address the cursor. Only one that can gets
// the drawn screen; on one that cannot (TERM unset, empty or "dumb", or a terminfo entry
// without cursor addressing) the screen is written as a transcript. The terminfo database is
// asked through libtinfo where the program is built with it; without it only the unset, empty
// and "dumb" names count as such terminals. A name the database does not know counts as one
// that can: the picture is drawn with the plain ANSI sequences that every current terminal
// takes, whatever its name.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_TYPE_H_
#define VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_TYPE_H_

namespace vx {

// For the terminal named `term` (nullptr: TERM is unset).
bool terminal_addresses_cursor(const char* term);

// For the terminal that TERM in the program's environment names; true, unasked, where neither
// standard input nor standard output is a terminal (the answer is then used by nothing).
bool environment_terminal_addresses_cursor();

// True when the program was built with the terminfo library.
bool terminfo_built_in();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_TYPE_H_
