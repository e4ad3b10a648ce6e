// The termination over the real file table: a failure in the middle of the report closes
// the printer and the print job as the run's end does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console_layer/console/fatal_error.h"
#include "testing/print_job_fixture.h"
#include "testing/termination_recorder.h"
#include "testing/test_util.h"

namespace vx {
namespace {

// A printer with paper for a number of bytes: it keeps what it printed, then reports the
// paper out.
class PaperPort : public PrinterPort {
 public:
  PaperPort(std::string& printed, std::size_t paper) : printed_(printed), paper_(paper) {}
  long try_write(const char* bytes, std::size_t size) override {
    if (paper_ == 0) return -ENOSPC;
    const std::size_t n = std::min(size, paper_);
    printed_.append(bytes, n);
    paper_ -= n;
    return static_cast<long>(n);
  }
  void wait(int) override {}
  std::int64_t now_milliseconds() override { return 0; }

 private:
  std::string& printed_;
  std::size_t paper_;
};

class PaperPrinters : public Printers {
 public:
  std::unique_ptr<PrinterPort> open(int) override {
    return std::make_unique<PaperPort>(printed, paper);
  }
  std::string printed;
  std::size_t paper = 0;
};

// The paper runs out in the middle of a report line: the failure is 27, the printer keeps
// every byte it took, and the termination that follows prints nothing more.
TEST_F(FileLayerTest, OutOfPaperMidReportKeepsWhatWasPrinted) {
  PaperPrinters printers;
  printers.paper = 100;
  FileTable& t = table(&printers);
  t.open_for_output("LPT1:", 2);
  std::string expected;
  int number = 0;
  for (int line = 0; line < 5 && number == 0; ++line) {
    const std::string text = std::string(39, static_cast<char>('a' + line));
    expected += text + "\r\n";
    try {
      OutputChannel& channel = t.output_channel(2);
      put_line(channel, Text(text));
      channel.end_statement();
    } catch (const Failure& f) {
      number = f.number();
    }
  }
  EXPECT_EQ(number, failure::kOutOfPaper);
  EXPECT_EQ(printers.printed, expected.substr(0, 100));
  TerminationRecorder console;
  fatal_error(console, t, number, 0x10);
  EXPECT_EQ(console.out, failure_report(failure::kOutOfPaper, 0x10));
  EXPECT_EQ(printers.printed.size(), 100u);
  EXPECT_FAILURE(t.output_channel(2), failure::kBadFileNameOrNumber);
}

// A failure in the middle of the report ends the run through the termination, which finishes
// the job with what was written; a job that the server cannot finish is 57 there.
TEST_F(PrintJobTest, TheTerminationFinishesTheJob) {
  for (const QueueResult finish : {QueueResult::kDone, QueueResult::kWriteFailed}) {
    table_.reset();
    queues_.jobs.clear();
    queues_.finish_result = finish;
    queue_table().open_for_output("LPT1:", 2);
    line(2, "call one");
    TerminationRecorder console;
    fatal_error(console, queue_table(), failure::kTypeMismatch, 0x10);
    std::string expected = failure_report(failure::kTypeMismatch, 0x10);
    if (finish != QueueResult::kDone) expected += failure_report(failure::kDeviceIoError, 0x10);
    EXPECT_EQ(console.out, expected);
    EXPECT_EQ(queues_.jobs[0].bytes, "call one\r\n");
    EXPECT_EQ(queues_.jobs[0].finished, finish == QueueResult::kDone);
    EXPECT_FAILURE(queue_table().output_channel(2), failure::kBadFileNameOrNumber);
  }
}

}  // namespace
}  // namespace vx
