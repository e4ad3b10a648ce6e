// Which terminal names get the drawn screen: the names that say a terminal cannot address the
// cursor, the names of the terminfo database, and entries compiled for the test (one with
// cursor addressing, one without) in a database of its own.
#include "console_layer/host/terminal_type.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vx {
namespace {

TEST(TerminalTypeTest, NamesThatCannotAddressTheCursorAndNamesThatCan) {
  struct Case {
    const char* term;
    bool addresses;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {"dumb", false},
      // Known to every database, and with cursor addressing.
      {"xterm", true},
      {"vt100", true},
      {"linux", true},
      // Unknown to the database: drawn on, as the ANSI sequences are what every terminal takes.
      {"no-such-terminal-vx", true},
      {"../../etc/passwd", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_addresses_cursor(c.term), c.addresses) << (c.term ? c.term : "(unset)");
  }
}

// Entries of a database of the test's own (TERMINFO names it): a glass terminal that can only
// write lines, and one that can address the cursor. Only the terminfo library can tell them
// apart; a build without it takes both as able.
TEST(TerminalTypeTest, AnEntryWithoutCursorAddressingCountsAsDumb) {
  if (std::system("tic -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic is not installed";
  char pattern[] = "/tmp/vx_terminfo_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "entries.src") << "vx-glass|a glass terminal for a test,\n"
                                        "\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"
                                        "vx-screen|an addressing terminal for a test,\n"
                                        "\tam, cols#80, lines#25, bel=^G, cr=\\r, cud1=\\n,\n"
                                        "\tind=\\n, clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n";
  const std::string compile =
      "tic -x -o '" + dir.string() + "' '" + (dir / "entries.src").string() + "' 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  ASSERT_EQ(::setenv("TERMINFO", dir.c_str(), 1), 0);
  EXPECT_EQ(terminal_addresses_cursor("vx-glass"), !terminfo_built_in());
  EXPECT_TRUE(terminal_addresses_cursor("vx-screen"));
  ::unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vx
