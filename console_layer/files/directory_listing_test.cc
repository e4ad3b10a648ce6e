/*
 * Checks the listing byte for byte through the captured screen, and the entry formatter on its
 * own. The fixture supplies a working directory and a table whose list_directory is driven with
 * patterns. Expected text is built from the real current directory, while free space, which varies
 * by machine, is matched only by its shape.
 */
#include "console_layer/files/directory_listing.h"

#include <regex>

#include "testing/file_test_fixture.h"
#include "testing/test_util.h"

namespace vx {
namespace {

class DirectoryListingTest : public FileLayerTest {
 protected:
  // The current directory line as the listing shows it.
  static std::string directory_line() {
    // Rebuilds the heading from the host path: "/tmp/x" becomes "C:\TMP\X" and a line end.
    std::string line = "C:";
    for (const char c : std::filesystem::current_path().string()) {
      line.push_back(c == '/' ? '\\' : static_cast<char>(std::toupper(c)));
    }
    return line + "\r\n";
  }
  // The screen after the entry lines: " <digits> Bytes free" and the line end.
  static bool ends_with_free_space(const std::string& screen) {
    // The leading line end in the expression requires the figure to start a line of its own.
    return std::regex_search(screen, std::regex("\r\n [0-9]+ Bytes free\r\n$"));
  }
};

TEST_F(DirectoryListingTest, FourEntriesFillOneLine) {
  write_file("calls.log", "x");
  std::filesystem::create_directory(path("old"));
  table().list_directory("");
  const std::string entries =
      "        .   <DIR> "
      "        ..  <DIR> "
      "CALLS   .LOG      "
      "OLD         <DIR> ";
  const std::string& screen = console_.screen.bytes();
  // Four entries of 18 bytes make 72, and the 4 are two line ends: one from the full line, one
  // that follows the last entry, leaving a blank line.
  EXPECT_EQ(screen.substr(0, directory_line().size() + 72 + 4),
            directory_line() + entries + "\r\n\r\n");
  EXPECT_TRUE(ends_with_free_space(screen)) << screen;
}

TEST_F(DirectoryListingTest, EntriesSortedHiddenLeftOutAliasesShown) {
  write_file("zeta.txt", "");
  write_file("alpha", "");
  write_file(".profile", "");
  write_file("a very long name.text", "");
  table().list_directory("*.*");
  const std::string& screen = console_.screen.bytes();
  const std::string entries =
      "        .   <DIR> "
      "        ..  <DIR> "
      "ALPHA             "
      "AVERYL~1.TEX      \r\n"
      "ZETA    .TXT      \r\n";
  // The hidden ".profile" must be absent, and the long name appears under its alias, sorted after
  // ALPHA. ZETA is the fifth entry and so opens a second line.
  EXPECT_EQ(screen.substr(directory_line().size(), entries.size()), entries);
  EXPECT_TRUE(ends_with_free_space(screen)) << screen;
}

TEST_F(DirectoryListingTest, PatternsAndFailures) {
  write_file("calls.log", "");
  write_file("other.log", "");
  write_file("notes.txt", "");
  std::filesystem::create_directory(path("sub"));
  write_file("sub/inner.log", "");
  table().list_directory("*.LOG");
  // Two entries of 18 bytes and a line end make 38; the dot entries do not match "*.LOG".
  EXPECT_EQ(console_.screen.bytes().substr(directory_line().size(), 38),
            "CALLS   .LOG      OTHER   .LOG      \r\n");
  // Emptied so that the next listing's offsets count from the start of the screen again.
  console_.screen.clear();
  // Another directory's entries, under the current directory's line.
  table().list_directory("sub\\");
  EXPECT_EQ(console_.screen.bytes().substr(0, directory_line().size() + 56),
            directory_line() + "        .   <DIR>         ..  <DIR> INNER   .LOG      \r\n");
  // From here only the failure number is checked, not what reached the screen.
  EXPECT_FAILURE(table().list_directory("*.XYZ"), failure::kFileNotFound);
  EXPECT_FAILURE(table().list_directory("nodir\\*.*"), failure::kPathNotFound);
  EXPECT_FAILURE(table().list_directory("a+b"), failure::kBadFileName);
  EXPECT_FAILURE(table().list_directory("d:"), failure::kDeviceUnavailable);
  EXPECT_FAILURE(table().list_directory("d:\\"), failure::kDeviceUnavailable);
}

TEST(DirectoryEntryTest, EighteenBytes) {
  EXPECT_EQ(directory_entry_bytes("CALLS.LOG", false), "CALLS   .LOG      ");
  EXPECT_EQ(directory_entry_bytes("README", false), "README            ");
  // The dot stands at index 8, so the full name part needs no padding and ".C" is padded to 4
  // bytes.
  EXPECT_EQ(directory_entry_bytes("LONGNAME.C", true), "LONGNAME.C  <DIR> ");
  EXPECT_EQ(directory_entry_bytes("..", true), "        ..  <DIR> ");
}

}  // namespace
}  // namespace vx
