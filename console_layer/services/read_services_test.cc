// The read services (open_for_input, at_end, read_line, close_all) over the real file
// table, as the program reaches them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console_layer/services/services.h"
#include "testing/file_test_fixture.h"
#include "testing/log_lines.h"
#include "testing/test_util.h"

namespace vx {
namespace {

class ReadServicesTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_open_files(&table());
  }
  void TearDown() override {
    install_open_files(nullptr);
    FileLayerTest::TearDown();
  }
  std::vector<std::string> lines(int file_number) {
    std::vector<std::string> out;
    while (at_end(file_number) != -1) out.emplace_back(read_line(file_number).view());
    return out;
  }
};

TEST_F(ReadServicesTest, LinesSplitAsTheRulesSay) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::string bytes = log_like_bytes(random, 80);
    write_file("call.log", bytes);
    open_for_input("call.log", 1);
    ASSERT_EQ(lines(1), reference_lines(bytes, true)) << "round " << round;
    EXPECT_FAILURE(read_line(1), failure::kInputPastEndOfFile);
    close_all();
  }
}

TEST_F(ReadServicesTest, FileNumberChecksHoldAfterReads) {
  write_file("a.log", "first\r\nsecond\r\n");
  write_file("b.log", "other\r\n");
  open_for_input("a.log", 1);
  EXPECT_EQ(read_line(1), Text("first"));
  EXPECT_EQ(at_end(1), 0);
  EXPECT_FAILURE(at_end(2), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(read_line(0), failure::kBadFileNameOrNumber);
  close_all();
  EXPECT_FAILURE(at_end(1), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(read_line(1), failure::kBadFileNameOrNumber);
  // The number given to an output file, then to another input file.
  open_for_output("out.txt", 1);
  EXPECT_FAILURE(at_end(1), failure::kBadFileMode);
  EXPECT_FAILURE(read_line(1), failure::kInputPastEndOfFile);
  close_all();
  open_for_input("b.log", 1);
  EXPECT_EQ(lines(1), std::vector<std::string>{"other"});
  close_all();

  // Two input files read in turn, each past its end, and the keyboard, whose end cannot be
  // asked, beside them.
  console_.keys = "typed\r";
  open_for_input("a.log", 1);
  open_for_input("b.log", 2);
  open_for_input("KYBD:", 3);
  EXPECT_EQ(read_line(1), Text("first"));
  EXPECT_EQ(read_line(2), Text("other"));
  EXPECT_EQ(at_end(1), 0);
  EXPECT_EQ(at_end(2), -1);
  EXPECT_EQ(read_line(3), Text("typed"));
  EXPECT_FAILURE(at_end(3), failure::kIllegalFunctionCall);
  EXPECT_EQ(read_line(1), Text("second"));
  EXPECT_FAILURE(read_line(2), failure::kInputPastEndOfFile);
  EXPECT_EQ(at_end(1), -1);
  EXPECT_FAILURE(read_line(1), failure::kInputPastEndOfFile);
}

// A failure of a read names the read's own statement, on the plain path and on the kept one.
TEST_F(ReadServicesTest, AFailedReadNamesItsStatement) {
  write_file("a.log", "only\r\n");
  open_for_input("a.log", 1);
  open_for_output("out.txt", 2);
  const auto failure_line = [](const auto& read) {
    try {
      read();
    } catch (const Failure& f) {
      return f.call_line();
    }
    return 0u;
  };
  EXPECT_EQ(failure_line([] { read_line(2, CallSite(410)); }), 410u);
  EXPECT_EQ(read_line(1, CallSite(420)), Text("only"));
  EXPECT_EQ(failure_line([] { read_line(1, CallSite(430)); }), 430u);
  EXPECT_EQ(failure_line([] { at_end(2, CallSite(440)); }), 440u);
}

}  // namespace
}  // namespace vx
