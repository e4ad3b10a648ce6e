// The output statements on a channel designator, over the real file table: the screen and a
// file number are one parameter, and a file number is checked under the statement's line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console_layer/services/services.h"
#include "testing/file_test_fixture.h"

namespace vx {
namespace {

class OutputServicesTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_open_files(&table());
  }
  void TearDown() override {
    install_open_files(nullptr);
    FileLayerTest::TearDown();
  }
};

// Each statement in each form; a recorded line checks its number under its first line.
const std::function<void(Channel)> kStatements[] = {
    [](Channel to) { put_text(to, "ab", CallSite(41)); },
    [](Channel to) { put_line(to, "ab", CallSite(41)); },
    [](Channel to) { tab_to(to, 5, CallSite(41)); },
    [](Channel to) {
      const float value[] = {1.5f};
      put_using_line(to, "#.#", value, CallSite(41));
    },
    [](Channel to) {
      PlainLine line;
      line.put_line("ab", CallSite(41));
      put_recorded_line(to, line);
    },
};

// A file number that is no open output file fails under the statement's line, whatever it is:
// 0 is a bad number, not the screen.
TEST_F(OutputServicesTest, AFileNumberIsCheckedUnderTheStatementsLine) {
  write_file("in.log", "line\r\n");
  open_for_input("in.log", 3);
  const struct {
    int file_number;
    int failure;
  } cases[] = {
      {0, failure::kBadFileNameOrNumber},  {256, failure::kBadFileNameOrNumber},
      {-1, failure::kBadFileNameOrNumber}, {1, failure::kBadFileNameOrNumber},  // not open
      {3, failure::kBadFileMode},                                               // open for input
  };
  for (const auto& c : cases) {
    for (const auto& statement : kStatements) {
      try {
        statement(Channel::file(c.file_number));
        ADD_FAILURE() << "no failure for file " << c.file_number;
      } catch (const Failure& f) {
        EXPECT_EQ(f.number(), c.failure) << c.file_number;
        EXPECT_EQ(f.call_line(), 41u) << c.file_number;
      }
    }
  }
  EXPECT_EQ(console_.screen.bytes(), "");
}

// The screen and a file take the same bytes from the same statements, each on its own.
TEST_F(OutputServicesTest, TheScreenAndAFileTakeTheSameStatements) {
  open_for_output("out.txt", 2);
  for (const auto& statement : kStatements) statement(Channel::file(2));
  EXPECT_EQ(console_.screen.bytes(), "");
  for (const auto& statement : kStatements) statement(Channel::screen());
  close_all();
  EXPECT_EQ(read_file("out.txt"), console_.screen.bytes());
  EXPECT_EQ(console_.screen.bytes(), "abab\r\n    1.5\r\nab\r\n");
}

}  // namespace
}  // namespace vx
