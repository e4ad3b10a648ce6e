#include "console_layer/files/file_channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "console_layer/face/plain_line.h"
#include "console_layer/host/host_hooks.h"
#include "testing/file_test_fixture.h"
#include "testing/test_util.h"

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
  install_host_hooks({.interrupted = [] {
    if (signal_came) throw EndedBySignal{};
  }});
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
  install_host_hooks({});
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

// How a report ended: its failure (0 for none) and the statement it names, and its bytes.
struct Written {
  int number = 0;
  unsigned statement = 0;
  std::string bytes;
  friend bool operator==(const Written&, const Written&) = default;
};

// A report of statements of every kind, some far longer than a large block, each under a
// call site of its own number, on `disk` (into `name`, cut first) until it fails or closes.
Written write_report(FileSystem& disk, const std::string& name, unsigned seed) {
  write_file(name, "old contents");
  Written w;
  const int handle = disk.open_for_writing(name);
  EXPECT_GE(handle, 0);
  {
    DiskFileChannel file(disk, handle, false);
    std::mt19937 random(seed);
    try {
      for (unsigned k = 1; k <= 1200; ++k) {
        const SiteScope scope{CallSite(k)};
        const unsigned kind = random() % 64;
        if (kind == 0) {
          file.write_bytes(std::string(70000 + random() % 1000, static_cast<char>('a' + k % 26)));
        } else if (kind < 8) {
          file.write_byte(static_cast<unsigned char>(random() % 2 == 0 ? 0x1A : 'b'));
        } else if (kind < 16) {
          file.write_line_end();
        } else if (kind < 40) {
          if (file.column() != 1) file.write_line_end();  // a plain line starts at column 1
          PlainLine line;
          line.put_line(Text(std::string(random() % 60, 'p')), CallSite(k));
          EXPECT_TRUE(line.write_on(file));
        } else {
          std::string bytes(random() % 1500, 't');
          for (char& c : bytes) {
            if (random() % 40 == 0) c = "\r\n\t\x1A"[random() % 4];
          }
          file.write_bytes(bytes);
        }
        file.end_statement();
      }
      file.close();
    } catch (const Failure& f) {
      w.number = f.number();
      w.statement = f.call_line();
    }
  }
  w.bytes = read_file(name);
  return w;
}

// Room for a disk that fills up near every kind of edge: none, within the first 512-byte
// block, at and beside the end of a 512-byte and of a large block, and deep in the report.
const std::size_t kRooms[] = {0,      1,      300,    511,    512,    513,    1000,
                              65535,  65536,  65537,  66048,  66100,  131072, 131071,
                              131584, 200000, 333333, 600000, 1 << 20};

// Written in large blocks within reserved room, a report on a disk that fills up fails as
// 512-byte writes do: the same failure, at the same statement, with the same bytes on disk;
// one that fits is the same whole, and what was reserved past its end is given back.
TEST_F(FileLayerTest, LargeBlocksFailAsFiveHundredTwelveByteWritesOnAFullDisk) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    for (const std::size_t room : kRooms) {
      SCOPED_TRACE(room);
      SCOPED_TRACE(seed);
      Written ways[2];
      std::size_t reserves = 0;
      for (const bool reserve : {false, true}) {
        FaultyFileSystem disk(real_);
        if (!reserve) disk.fail(FaultyCall::kReserve, EOPNOTSUPP);
        disk.limit_writes(room);
        ways[reserve] = write_report(disk, reserve ? "large.txt" : "small.txt", seed);
        if (reserve) reserves = disk.reserves();
        EXPECT_LE(disk.give_backs(), 1u);
      }
      EXPECT_EQ(ways[1].number, ways[0].number);
      EXPECT_EQ(ways[1].statement, ways[0].statement);
      ASSERT_EQ(ways[1].bytes.size(), ways[0].bytes.size());
      EXPECT_TRUE(ways[1].bytes == ways[0].bytes);
      EXPECT_EQ(ways[0].number, failure::kDiskFull);
      EXPECT_EQ(ways[0].bytes.size(), room);
      if (room >= 200000) {
        EXPECT_GT(reserves, 2u);  // large blocks went out before the end
      }
    }
    // Room enough: the whole report, and no room kept past its end on the real disk.
    FaultyFileSystem disk(real_);
    const Written whole = write_report(disk, "whole.txt", seed);
    EXPECT_EQ(whole.number, 0);
    EXPECT_GT(whole.bytes.size(), std::size_t{1} << 20);
    struct stat st {};
    ASSERT_EQ(stat("whole.txt", &st), 0);
    EXPECT_LE(st.st_blocks * 512, (st.st_size + 65535) / 65536 * 65536);
    FaultyFileSystem small(real_);
    small.fail(FaultyCall::kReserve, EOPNOTSUPP);
    EXPECT_TRUE(write_report(small, "whole512.txt", seed) == whole);
  }
}

// The file-size limit (SIGXFSZ ignored, as the program does) on the real file system: the
// reserve is refused before it would cross the limit, so large blocks end as 512-byte writes.
TEST_F(FileLayerTest, LargeBlocksFailAsFiveHundredTwelveByteWritesAtTheFileSizeLimit) {
  for (const std::size_t room : kRooms) {
    SCOPED_TRACE(room);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{room, room};
      setrlimit(RLIMIT_FSIZE, &limit);
      FaultyFileSystem large(real_), small(real_);
      small.fail(FaultyCall::kReserve, EOPNOTSUPP);
      const Written a = write_report(small, "small.txt", 7),
                    b = write_report(large, "large.txt", 7);
      _exit(a == b && a.number == failure::kDiskFull && a.bytes.size() == room ? 0
            : a.number != b.number || a.statement != b.statement               ? 1
                                                                               : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: failures differ, 2: bytes differ";
  }
}

// A real disk that fills up (a small tmpfs mounted in a mount namespace of the test's own,
// which needs root): the report in large blocks stops where 512-byte writes stop, and the
// room reserved past the end is given back at close.
TEST_F(FileLayerTest, LargeBlocksFailAsFiveHundredTwelveByteWritesOnAFullTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  for (const int kib : {64, 100, 256}) {
    SCOPED_TRACE(kib);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        _exit(3);
      }
      mkdir("disk", 0755);
      const std::string options = "size=" + std::to_string(kib) + "k";
      if (mount("tmpfs", "disk", "tmpfs", 0, options.c_str()) != 0) _exit(3);
      FaultyFileSystem small(real_), large(real_);
      small.fail(FaultyCall::kReserve, EOPNOTSUPP);
      const Written a = write_report(small, "disk/report.txt", 11);
      if (unlink("disk/report.txt") != 0) _exit(4);
      const Written b = write_report(large, "disk/report.txt", 11);
      struct stat st {};
      if (stat("disk/report.txt", &st) != 0) _exit(4);
      const bool given_back = st.st_blocks * 512 <= (st.st_size + 4095) / 4096 * 4096;
      _exit(a.number != failure::kDiskFull                       ? 5
            : a.number != b.number || a.statement != b.statement ? 1
            : a.bytes != b.bytes                                 ? 2
            : !given_back                                        ? 6
                                                                 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no tmpfs could be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: failures differ, 2: bytes differ, 5: the disk did not fill, 6: room kept";
  }
}

}  // namespace
}  // namespace vx
