#include "console_layer/host/terminal_type.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#if VELDORAX_TERMINFO
// Last: the terminfo header defines a macro for every capability name (lines, columns, ...).
#include <term.h>
#endif

namespace vx {
namespace {

#if VELDORAX_TERMINFO
// The entry of the terminfo database for `term`, asked for its cursor addressing and freed
// again. Nothing is written to the terminal; an entry that cannot be had (an unknown name, no
// database, no memory) says nothing against addressing.
bool entry_addresses_cursor(const char* term) {
  int status = 0;
  // The descriptor is only read (its settings and size); the error goes to `status` rather
  // than to standard error.
  if (::setupterm(term, STDOUT_FILENO, &status) != 0) return true;  // 0 is curses' OK
  const char* const cup = ::tigetstr("cup");
  const bool addresses = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  ::del_curterm(cur_term);
  return addresses;
}
#endif

}  // namespace

bool terminal_addresses_cursor(const char* term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
#if VELDORAX_TERMINFO
  return entry_addresses_cursor(term);
#else
  return true;
#endif
}

bool environment_terminal_addresses_cursor() {
  // Only a run whose standard input or output is a terminal draws or types on one: a piped run
  // neither loads the database nor reads an entry of it.
  if (::isatty(STDIN_FILENO) != 1 && ::isatty(STDOUT_FILENO) != 1) return true;
  return terminal_addresses_cursor(::getenv("TERM"));
}

bool terminfo_built_in() { return VELDORAX_TERMINFO != 0; }

}  // namespace vx
