#include "console_layer/files/dos_names.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(DosNamesTest, PlainNamesAndAliases) {
  // Sorted in byte order, as a directory hands them over.
  const std::vector<std::string> host = {
      "Makefile.am", "README", "calls.log", "long distance calls.txt",
      "readme",      "x.y.z",  "a+b.c",     "report.text"};
  std::vector<std::string> sorted = host;
  // Sorting puts "README" before "readme", which decides which of the two keeps the plain name.
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> dos = dos_names(sorted);
  std::map<std::string, std::string> by_host;
  for (std::size_t i = 0; i < sorted.size(); ++i) by_host[sorted[i]] = dos[i];
  EXPECT_EQ(by_host["Makefile.am"], "MAKEFILE.AM");
  EXPECT_EQ(by_host["README"], "README");
  EXPECT_EQ(by_host["calls.log"], "CALLS.LOG");
  EXPECT_EQ(by_host["long distance calls.txt"], "LONGDI~1.TXT");
  EXPECT_EQ(by_host["readme"], "README~1");  // the second that upper-cases alike
  // The bytes before the last dot give XY, since the inner dot is left out.
  EXPECT_EQ(by_host["x.y.z"], "XY~1.Z");
  EXPECT_EQ(by_host["a+b.c"], "AB~1.C");
  EXPECT_EQ(by_host["report.text"], "REPORT~1.TEX");
}

TEST(DosNamesTest, AliasNumbersSkipTakenNamesAndShortenWithMoreDigits) {
  std::vector<std::string> host = {"LONGNA~1.TXT", "longname-a.txt", "longname-b.txt"};
  // The first host name is plain and holds number 1, so the two aliases start at 2.
  EXPECT_EQ(dos_names(host),
            (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT"}));

  host.clear();
  // The numbers 101 to 110 all have three digits, so the list is already in byte order.
  for (int i = 1; i <= 10; ++i) host.push_back("abcdefgh" + std::to_string(100 + i) + ".x");
  const std::vector<std::string> dos = dos_names(host);
  EXPECT_EQ(dos[0], "ABCDEF~1.X");
  EXPECT_EQ(dos[8], "ABCDEF~9.X");
  // The tenth alias gives up one more byte of the name to stay within 8.
  EXPECT_EQ(dos[9], "ABCDE~10.X");
}

// Names that entries of the directory hold already (kept from before) are given to no other
// entry: a plain name becomes an alias, and alias numbers go past them.
TEST(DosNamesTest, ReservedNamesAreGivenToNone) {
  const std::vector<std::string> host = {"bills", "long distance a.txt", "long distance b.txt"};
  // "bills" would be plain but is reserved, so it turns into an alias without an extension.
  EXPECT_EQ(dos_names(host, {"BILLS", "LONGDI~1.TXT"}),
            (std::vector<std::string>{"BILLS~1", "LONGDI~2.TXT", "LONGDI~3.TXT"}));
}

TEST(DosNamesTest, HostNamesInCodePage437) {
  EXPECT_EQ(host_name_in_cp437("caf\xc3\xa9.txt"), "caf\x82.txt");  // é
  EXPECT_EQ(host_name_in_cp437("\xe2\x94\x80"), "\xc4");            // a box line
  EXPECT_EQ(host_name_in_cp437("price\xe2\x82\xac"), "price?");     // no euro sign
  EXPECT_EQ(host_name_in_cp437("latin\xe9"), "latin?");             // no UTF-8
  EXPECT_EQ(host_name_in_cp437("\xc0\xaf"), "??");                  // overlong
  // The first and the last lead byte of the two-byte forms: one character each.
  EXPECT_EQ(host_name_in_cp437("\xc2\xa0"), "\xff");     // no-break space
  EXPECT_EQ(host_name_in_cp437("\xdf\xbf"), "?");        // U+07FF, no glyph
  EXPECT_EQ(host_name_in_cp437("\xed\xa0\x80"), "???");  // a surrogate is no UTF-8
  EXPECT_EQ(host_name_in_cp437("\xed\x9f\xbf"), "?");    // U+D7FF, below them
  EXPECT_EQ(plain_dos_name(host_name_in_cp437("caf\xc3\xa9.txt")), "CAF\x82.TXT");
  EXPECT_EQ(
      dos_names(std::vector<std::string>{host_name_in_cp437("price\xe2\x82\xac.txt")}).front(),
      "PRICE~1.TXT");
  EXPECT_EQ(cp437_name_on_host("r\x82sum\x82.txt"), "r\xc3\xa9sum\xc3\xa9.txt");
}

TEST(DosNamesTest, CutTo83) {
  EXPECT_EQ(cut_to_8_3("LONGFILENAME.TEXT"), "LONGFILE.TEX");
  EXPECT_EQ(cut_to_8_3("VERYLONG.NAME"), "VERYLONG.NAM");
  // A dot with an empty extension disappears.
  EXPECT_EQ(cut_to_8_3("FOO."), "FOO");
  EXPECT_EQ(cut_to_8_3("A"), "A");
}

TEST(DosNamesTest, MatchesPattern) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // The cases include names shorter than the pattern, "." and "..", and patterns without a dot.
  const Case cases[] = {
      {"CALLS.LOG", "*.*", true},
      {"README", "*.*", true},
      {".", "*.*", true},
      {"..", "*.*", true},
      {"CALLS.LOG", "*.LOG", true},
      {"CALLS.TXT", "*.LOG", false},
      {"README", "*", true},
      {"CALLS.LOG", "*", false},
      {"CALLS.LOG", "C?LLS.*", true},
      {"CAL.LOG", "CAL??.LOG", true},
      {"CALLS.LOG", "CAL.LOG", false},
      {"CALLS.LOG", "CALLS.LOG", true},
      {".", "*.LOG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_pattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
}

}  // namespace
}  // namespace vx
