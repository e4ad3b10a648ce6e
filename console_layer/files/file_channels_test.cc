#include "console_layer/files/file_channels.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console_layer/host/signal_hook.h"
#include "console_layer/testing/file_test_fixture.h"
#include "console_layer/testing/test_util.h"

namespace vx {
namespace {

// A pseudo-terminal whose other end stands in for printer 1.
class PrinterTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const std::string slave = ptsname(master_);
    // Keep one end open, so the terminal does not hang up between the opens of a test. Its
    // settings stay the default ones, whose output processing turns LF into CR LF: the port
    // turns it off while it is open.
    keeper_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keeper_, 0);
    ASSERT_EQ(tcgetattr(keeper_, &settings_), 0);
    printers_ = std::make_unique<DevicePrinters>(DevicePrinters::Paths{
        std::vector<std::string>{slave}, std::vector<std::string>{"/nonexistent/lp1"},
        std::vector<std::string>{}});
  }
  void TearDown() override {
    FileLayerTest::TearDown();
    // Every port closed: the terminal has its settings again.
    struct termios after {};
    ASSERT_EQ(tcgetattr(keeper_, &after), 0);
    EXPECT_EQ(after.c_oflag, settings_.c_oflag);
    close(keeper_);
    close(master_);
  }

  // The bytes that arrived: at least `size` of them (waiting up to a minute for them), then
  // what else comes within a moment (bytes that should not be there are written with the
  // others, so they have come by then or are seen as the next bytes).
  std::string arrived(std::size_t size) {
    std::string all;
    char buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, all.size() < size ? 60000 : 50) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  // What reached the printer, byte for byte: at least `size` bytes are expected.
  void expect_printed(const std::string& expected) {
    EXPECT_EQ(arrived(expected.size()), expected);
  }
  void statement(int file_number, const Text& text, bool line_end) {
    OutputChannel& channel = table(printers_.get()).output_channel(file_number);
    if (line_end) {
      put_line(channel, text);
    } else {
      put_text(channel, text);
    }
    channel.end_statement();
  }

  int master_ = -1;
  int keeper_ = -1;
  struct termios settings_ {};
  std::unique_ptr<DevicePrinters> printers_;
};

TEST_F(PrinterTest, LinesBreakAfterEightyPrintableBytes) {
  table(printers_.get()).open_for_output("LPT1:", 2);
  EXPECT_EQ(table().output_channel(2).width(), 80);
  const std::string item(85, 'p');
  statement(2, Text(item), true);
  expect_printed(item.substr(0, 80) + "\r\n" + item.substr(80) + "\r\n");

  // Exactly 80 bytes and a line end leave an empty line; a form feed passes unchanged.
  statement(2, Text(std::string(80, 'q')), true);
  statement(2, "\f", false);
  EXPECT_EQ(table().output_channel(2).column(), 1);
  statement(2, "a\rb", true);
  expect_printed(std::string(80, 'q') + "\r\n\r\n\fa\r\nb\r\n");
  EXPECT_FAILURE(table().open_for_output("LPT2:", 3), failure::kDeviceUnavailable);
}

TEST_F(PrinterTest, FitRuleAndTheSharedColumn) {
  table(printers_.get()).open_for_output("lpt1:", 2);
  table().open_for_output("LPT1: ", 3);
  statement(2, Text(std::string(70, 'a')), false);
  EXPECT_EQ(table().output_channel(3).column(), 71);  // one column for the printer
  statement(3, "0123456789X", false);                 // does not fit: a new line first
  EXPECT_EQ(table().output_channel(2).column(), 12);
  expect_printed(std::string(70, 'a') + "\r\n0123456789X");
  table().close_all();
  table().open_for_output("LPT1:", 4);
  EXPECT_EQ(table().output_channel(4).column(), 12);  // the printer keeps it after a close
}

TEST_F(PrinterTest, BinaryModePassesBytesAsTheyCome) {
  table(printers_.get()).open_for_output("LPT1: bin ", 2);
  const std::string item(85, 'b');
  statement(2, Text(item), true);
  statement(2, "x\ry", true);
  expect_printed(item + "\r\nx\ry\r\n");
  EXPECT_EQ(table().output_channel(2).column(), 1);
}

// A printer port that fails with a chosen errno once the given number of bytes went.
class FailingPort : public PrinterPort {
 public:
  FailingPort(int error, std::size_t good) : error_(error), good_(good) {}
  long try_write(const char*, std::size_t size) override {
    if (good_ == 0) return -error_;
    const std::size_t n = std::min(size, good_);
    good_ -= n;
    return static_cast<long>(n);
  }
  void wait(int milliseconds) override { now_ += milliseconds; }
  std::int64_t now_milliseconds() override { return now_; }

 private:
  int error_;
  std::size_t good_;
  std::int64_t now_ = 0;
};

class FailingPrinters : public Printers {
 public:
  std::unique_ptr<PrinterPort> open(int) override {
    return std::make_unique<FailingPort>(error, 10);
  }
  int error = 0;
};

TEST_F(FileLayerTest, PrinterWriteErrorsFreeTheFileNumber) {
  FailingPrinters printers;
  struct Case {
    int error;
    int failure;
  };
  const Case cases[] = {{ENOSPC, failure::kOutOfPaper},
                        {EAGAIN, failure::kDeviceTimeout},  // no progress for 30 s
                        {EBUSY, failure::kDeviceTimeout},
                        {EIO, failure::kDeviceFault},
                        {ENODEV, failure::kDeviceUnavailable},
                        {EPIPE, failure::kDeviceIoError}};
  for (const Case& c : cases) {
    printers.error = c.error;
    table_.reset();  // a new table: the printer's column starts at 1 again
    table(&printers).open_for_output("LPT3:", 2);
    OutputChannel& channel = table().output_channel(2);
    put_text(channel, "0123456789");
    EXPECT_FAILURE(put_text(channel, "more"), c.failure);
    EXPECT_FAILURE(table().output_channel(2), failure::kBadFileNameOrNumber);
  }
}

// A write refused while an ending signal waits to be acted on (an EIO of a terminal that hung
// up, a write that the signal cut short): the signal ends the run, not the failure, and the
// channel is closed first, so that the termination writes nothing more to it.
struct EndedBySignal {};
bool signal_came = false;

TEST_F(FileLayerTest, AnEndingSignalThatCameWinsOverARefusedWrite) {
  install_signal_hook([] {
    if (signal_came) throw EndedBySignal{};
  });
  FailingPrinters printers;
  printers.error = EIO;
  FileTable& t = table(&printers, &faulty_);
  t.open_for_output("report.txt", 1);
  t.open_for_output("LPT1:", 2);
  faulty_.fail(FaultyCall::kReserve, EOPNOTSUPP);  // each 512-byte block is written
  faulty_.fail(FaultyCall::kWrite, EIO);
  signal_came = true;
  EXPECT_THROW(put_text(t.output_channel(1), Text(std::string(600, 'r'))), EndedBySignal);
  EXPECT_THROW(put_text(t.output_channel(2), "0123456789more"), EndedBySignal);
  signal_came = false;
  install_signal_hook(nullptr);
  const std::size_t writes = faulty_.writes();
  faulty_.fail(FaultyCall::kWrite, 0);
  t.close_all();
  EXPECT_EQ(faulty_.writes(), writes);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A disk file's own column moves give the bytes of the generic ones (a MemoryChannel of the
// same width), from columns on both sides of the target and past the 512-byte buffer.
TEST_F(FileLayerTest, DiskFileTabToMatchesTheGenericColumnMove) {
  table().open_for_output("tabs.txt", 1);
  OutputChannel& disk = table().output_channel(1);
  MemoryChannel expected(OutputChannel::kNoLimit);
  for (const int before : {0, 1, 24, 25, 200, 254}) {
    for (const int n : {-1, 0, 1, 2, 25, 26, 128, 200, 255, 256, 300, 600}) {
      const Text run(std::string(static_cast<std::size_t>(before), 'x'));
      for (OutputChannel* c : {&disk, static_cast<OutputChannel*>(&expected)}) {
        put_text(*c, run);
        tab_to(*c, n);
        put_line(*c, "|");
      }
    }
  }
  table().close_all();
  EXPECT_EQ(read_file("tabs.txt"), expected.bytes());
}

}  // namespace
}  // namespace vx
