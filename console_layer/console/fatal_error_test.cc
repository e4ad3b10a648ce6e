/*
 * Checks the text of the failure report and the order of the steps that end a run. The recorder
 * puts the console's output and its show and key-wait calls into one string, so a single
 * comparison covers both wording and order. The fake file table counts closes and can fail the
 * first, which drives the retry loop of run_termination. Tests entering through fatal_error expect
 * a show and a report before the closing.
 */
#include "console_layer/console/fatal_error.h"

#include <gtest/gtest.h>

#include <string>

#include "console_layer/failure/failure.h"
#include "testing/termination_recorder.h"

namespace vx {
namespace {

// A table of open files whose first close_all fails with `failure` (0: none).
class FakeFiles : public OpenFiles {
 public:
  explicit FakeFiles(int failure) : failure_(failure) {}
  void open_for_input(const Text&, int) override {}
  void open_for_output(const Text&, int) override {}
  bool at_end(int) override { return true; }
  TextView read_line(int) override { return TextView(); }
  void list_directory(const Text&) override {}
  OutputChannel& output_channel(int) override { return channel_; }
  void close_all() override {
    ++closes;
    if (failure_ != 0) {
      // The failure is cleared before the raise, which leaves the method at once; otherwise every
      // later pass would fail too.
      const int f = failure_;
      failure_ = 0;
      raise_failure(f);
    }
  }

  int closes = 0;

 private:
  int failure_;
  MemoryChannel channel_;
};

TEST(FatalErrorTest, ReportThenClosesAndWaitsForAKeyWhenInteractive) {
  TerminationRecorder console(true, true);
  FakeFiles files(0);
  fatal_error(console, files, failure::kFileNotFound, 0x2A);
  EXPECT_EQ(console.out, "<show>\r\nFile not found in module VELDORAX at address " +
                             failure_location(0x2A) +
                             "\r\n\r\nHit any key to return to system<key>\r\n<show>");
  EXPECT_EQ(files.closes, 1);
}

// In the terminal's line mode the key is the Enter of a line, whose echo has ended the line:
// no second line end.
TEST(FatalErrorTest, NoLineEndAfterAKeyWhoseEchoEndedTheLine) {
  TerminationRecorder console(true, true);
  console.key_echo_ends_line = true;
  FakeFiles files(0);
  run_termination(console, files, 0);
  EXPECT_EQ(console.out, "\r\nHit any key to return to system<key><show>");
}

TEST(FatalErrorTest, FailingCloseIsReportedAndTheTerminationStartsAgain) {
  TerminationRecorder console(false, true);
  FakeFiles files(failure::kDiskFull);
  fatal_error(console, files, failure::kBadFileMode, 7);
  // The close runs under the call line given to fatal_error, so both reports show the location of
  // 7. This console is not interactive, so no key prompt follows.
  EXPECT_EQ(console.out, "<show>\r\nBad file mode in module VELDORAX at address " +
                             failure_location(7) +
                             "\r\n\r\nDisk full in module VELDORAX at address " +
                             failure_location(7) + "\r\n<show>");
  // The first close raises kDiskFull, the second succeeds and ends the loop.
  EXPECT_EQ(files.closes, 2);
}

TEST(FatalErrorTest, NumberWithoutTextIsUnprintable) {
  EXPECT_EQ(failure_report(200, 1),
            "\r\nUnprintable error in module VELDORAX at address " + failure_location(1) + "\r\n");
}

TEST(FatalErrorTest, TerminationWithoutKeyWaitSkipsTheHitAnyKeyStep) {
  TerminationRecorder console(true, true);
  FakeFiles files(0);
  run_termination(console, files, 0, false);
  EXPECT_EQ(console.out, "<show>");
  EXPECT_EQ(files.closes, 1);
}

}  // namespace
}  // namespace vx
