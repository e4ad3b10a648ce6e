/*
 * Runs the file table against real files in a test directory, with host errors injected where the
 * disk would not give them. The fixture supplies the table, the fake console and the faulty file
 * system; put() and lines() drive a file number as a program would. Output is buffered, so many
 * tests compare the file's bytes before and after close_all to pin down when a cut or a write
 * happens. The later tests cover failures in the middle of a report and standard output used as
 * the report.
 */
#include "console_layer/files/file_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "console_layer/files/file_channels.h"
#include "testing/file_test_fixture.h"
#include "testing/test_util.h"

namespace vx {
namespace {

// put() asks for the channel anew at each call, so after a failed write the next put() meets a
// freed number instead of a stale channel.
class FileTableTest : public FileLayerTest {
 protected:
  // One output statement on the file number, as the output services make it.
  void put(int file_number, const Text& text, bool line_end = true) {
    OutputChannel& channel = table().output_channel(file_number);
    if (line_end) {
      put_line(channel, text);
    } else {
      put_text(channel, text);
    }
    channel.end_statement();
  }
  // Every line of the input file, read until at_end.
  std::vector<std::string> lines(int file_number) {
    std::vector<std::string> out;
    while (!table().at_end(file_number)) {
      out.emplace_back(table().read_line(file_number).view());
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

// Pins the line rules: CR or CR LF ends a line, a lone LF is data, and a CR straight after LFs is
// data too. After the last line one more read must fail, which shows that at_end and read_line
// agree on where the data stops.
TEST_F(FileTableTest, ReadLineSplitsLikeTheFileSays) {
  const std::string a511(511, 'a');
  struct Case {
    std::string bytes;
    Lines lines;
  };
  // Strings with NUL bytes are given an explicit length, as a plain literal would stop at the
  // first NUL. The 8 in the first of them takes in the literal's own closing NUL, which must be
  // dropped like the others. With 511 letters and a CR the first 512-byte block is exactly full,
  // so the LF has to be looked for in the next one.
  const Case cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB\nC\n", {"A\nB\nC\n"}},                  // line feeds only: one line
      {"A\n\rB\r", {"A\n\rB"}},                      // the CR after kept LFs stays
      {"A\n\n\r\r", {"A\n\n\r"}},                    // and only that one
      {std::string("A\0B\r\0\0C", 8), {"AB", "C"}},  // NUL bytes dropped
      {std::string("A\n\0\rB\r", 6), {"A\n\rB"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"\r\n\r\n", {"", ""}},
      {"A\x1A"
       "B\r\n",
       {"A"}},  // 0x1A ends the data
      {"AB\r\n\x1A\r\nC", {"AB"}},
      {a511 + "\r\nb", {a511, "b"}},         // the LF in the next block
      {a511 + "\n\rb\r", {a511 + "\n\rb"}},  // the CR in the next block
      {std::string(1300, 'x') + "\r\ny", {std::string(1300, 'x'), "y"}},
      {std::string(600, 'x') + std::string(1, '\0') + "z", {std::string(600, 'x') + "z"}},
  };
  // n serves as both file name suffix and file number. Nothing is closed between cases, so each
  // needs a number of its own.
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "log" + std::to_string(++n);
    write_file(name, c.bytes);
    table().open_for_input(Text(name), n);
    EXPECT_EQ(lines(n), c.lines) << "case " << n;
    EXPECT_FAILURE(table().read_line(n), failure::kInputPastEndOfFile);
  }
}

TEST_F(FileTableTest, EndOfDataAndReadAhead) {
  write_file("empty.log", "");
  table().open_for_input("empty.log", 1);
  EXPECT_TRUE(table().at_end(1));
  EXPECT_FAILURE(table().read_line(1), failure::kInputPastEndOfFile);

  // at_end turns true at the 0x1A, not after a failing read; read_line alone also works.
  write_file("eof.log",
             "A\r\nB\x1A"
             "C\r\nD\r\n");
  table().open_for_input("eof.log", 2);
  // Asking at_end reads ahead but must not use up the line. B has no CR: the 0x1A ends it and the
  // data together, so C and D are never returned.
  EXPECT_FALSE(table().at_end(2));
  EXPECT_EQ(table().read_line(2), Text("A"));
  EXPECT_EQ(table().read_line(2), Text("B"));
  EXPECT_TRUE(table().at_end(2));
  EXPECT_FAILURE(table().read_line(2), failure::kInputPastEndOfFile);

  // The literal is in two parts because A, B and C are hex digits and would be taken into the \x
  // escape.
  write_file("only.log",
             "\x1A"
             "ABC");
  table().open_for_input("only.log", 3);
  EXPECT_TRUE(table().at_end(3));
}

// A line of exactly Text::kMaxLength bytes is accepted and the CR LF is not counted. The second
// line is one byte longer and is refused, not shortened.
TEST_F(FileTableTest, LineLengthIsBoundByTheTextMaximum) {
  write_file("max.log",
             std::string(Text::kMaxLength, 'm') + "\r\n" + std::string(Text::kMaxLength + 1, 'n'));
  table().open_for_input("max.log", 1);
  EXPECT_EQ(table().read_line(1).length(), Text::kMaxLength);
  EXPECT_FAILURE(table().read_line(1), failure::kIllegalFunctionCall);
}

// Each failure depends on which check comes first, so this pins the order as well as the numbers.
// Number 1 is open for input and 2 for output throughout, and no refused open may take number 3,
// which is tried again and again.
TEST_F(FileTableTest, FileNumberAndModeFailures) {
  write_file("in.log", "x\r\n");
  table().open_for_input("in.log", 1);
  table().open_for_output("out.txt", 2);
  EXPECT_FAILURE(table().at_end(3), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().at_end(0), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().read_line(256), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().at_end(2), failure::kBadFileMode);
  EXPECT_FAILURE(table().read_line(2), failure::kInputPastEndOfFile);
  EXPECT_FAILURE(table().output_channel(1), failure::kBadFileMode);
  EXPECT_FAILURE(table().output_channel(7), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().output_channel(-1), failure::kBadFileNameOrNumber);
  // The checks in order: the name first, then the number.
  EXPECT_FAILURE(table().open_for_input("", 0), failure::kBadFileNameOrNumber);
  // Both the name and the number are wrong here, and the bad name is reported. The line before
  // cannot show the order, as an empty name and number 0 give the same failure.
  EXPECT_FAILURE(table().open_for_input("a+b", 0), failure::kBadFileName);
  EXPECT_FAILURE(table().open_for_input("in.log", 0), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().open_for_input("in.log", 256), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(table().open_for_input("in.log", 2), failure::kFileAlreadyOpen);
  EXPECT_FAILURE(table().open_for_output("other.txt", 1), failure::kFileAlreadyOpen);
  EXPECT_FAILURE(table().open_for_input("*.log", 3), failure::kBadFileName);
  EXPECT_FAILURE(table().open_for_output("x?.txt", 3), failure::kBadFileName);
  EXPECT_FAILURE(table().open_for_input("missing.log", 3), failure::kFileNotFound);
  EXPECT_FAILURE(table().open_for_input("nodir\\x.log", 3), failure::kPathNotFound);
  EXPECT_FAILURE(table().open_for_output("nodir\\x.txt", 3), failure::kPathNotFound);
  // in.log is a file, so using it as a folder gives path not found, not file not found.
  EXPECT_FAILURE(table().open_for_input("in.log\\x", 3), failure::kPathNotFound);
  EXPECT_FAILURE(table().open_for_input("d:in.log", 3), failure::kDeviceUnavailable);
  EXPECT_FAILURE(table().open_for_output("d:\\out.txt", 3), failure::kDeviceUnavailable);
}

// Opening an existing file for output leaves it as it is; the cut waits for the first buffer write
// or the close. A report that is opened and never written still ends up empty.
TEST_F(FileTableTest, ReportHoldsOnlyWhatIsWrittenNow) {
  write_file("old.txt", std::string(2000, 'o'));
  table().open_for_output("old.txt", 2);
  put(2, "new");
  EXPECT_EQ(read_file("old.txt"), std::string(2000, 'o'));  // cut at the first buffer write
  table().close_all();
  EXPECT_EQ(read_file("old.txt"), "new\r\n");

  write_file("unused.txt", "old contents");
  table().open_for_output("unused.txt", 2);
  table().close_all();
  EXPECT_EQ(read_file("unused.txt"), "");

  // On a disk that keeps no reserve, full 512-byte blocks go out as they fill; with a
  // reserve the first one is held in the large block, and the cut is made when it fills. No
  // 0x1A is ever written.
  for (const bool reserve : {false, true}) {
    FaultyFileSystem disk(real_);
    if (!reserve) disk.fail(FaultyCall::kReserve, EOPNOTSUPP);
    FileTable files(disk, no_printers_);
    write_file("big.txt", "old contents");
    files.open_for_output("big.txt", 3);
    // 511 bytes are one short of a block, so neither the write nor the cut has happened yet.
    put_text(files.output_channel(3), Text(std::string(511, 'b')));
    EXPECT_EQ(read_file("big.txt"), "old contents");
    // Brings the total to 511 + 189 = 700 letters. Without a reserve the first 512 go out now and
    // the other 188 at the close; the 0x1A must not reach the file.
    put_text(files.output_channel(3), Text(std::string(189, 'b') + "\x1A"));
    EXPECT_EQ(read_file("big.txt"), reserve ? "" : std::string(512, 'b'));
    files.close_all();
    EXPECT_EQ(read_file("big.txt"), std::string(700, 'b'));
  }
}

// Columns start at 1: abc moves to 4, the tab adds nothing and de moves to 6. Another 251 bytes
// make 256 printed since the start, which brings the count back to 1.
TEST_F(FileTableTest, DiskFileColumnCountsModulo256) {
  table().open_for_output("col.txt", 2);
  OutputChannel& c = table().output_channel(2);
  EXPECT_EQ(c.width(), OutputChannel::kNoLimit);
  c.write_bytes("abc\tde");
  EXPECT_EQ(c.column(), 6);  // the tab does not count
  c.write_bytes(std::string(251, 'x'));
  EXPECT_EQ(c.column(), 1);  // 256 printable bytes since the CR
  c.write_byte('\r');
  EXPECT_EQ(c.column(), 1);
  put(2, Text(std::string(57, 'y')), false);
  EXPECT_EQ(c.column(), 58);  // no fit rule on width 255
  tab_to(c, 70);
  EXPECT_EQ(c.column(), 70);
}

TEST_F(FileTableTest, SameFullNameIsOpenOnlyOnceForOutput) {
  write_file("calls.log", "x\r\n");
  table().open_for_input("calls.log", 1);
  table().open_for_input("CALLS.LOG", 3);  // input twice is allowed
  const std::string cwd = std::filesystem::current_path().string();
  for (const char* name : {"CALLS.LOG", "calls.log", ".\\Calls.Log", "c:calls.log"}) {
    {
      SCOPED_TRACE(name);
      EXPECT_FAILURE(table().open_for_output(Text(name), 2), failure::kFileAlreadyOpen);
    }
  }
  std::string absolute = "C:";
  for (const char ch : cwd) absolute.push_back(ch == '/' ? '\\' : ch);
  EXPECT_FAILURE(table().open_for_output(Text(absolute + "\\calls.log"), 2),
                 failure::kFileAlreadyOpen);
  // None of the refused opens may have touched the log.
  EXPECT_EQ(read_file("calls.log"), "x\r\n");

  table().open_for_output("report.txt", 2);
  EXPECT_FAILURE(table().open_for_output("REPORT.TXT", 4), failure::kFileAlreadyOpen);
}

// The two names differ, so only the identity check can refuse this. By then other.log has been
// opened for writing, so the unchanged bytes also prove that the open alone does not cut.
TEST_F(FileTableTest, ALinkToTheOpenLogIsNotCut) {
  write_file("calls.log", "keep me\r\n");
  std::filesystem::create_hard_link(path("calls.log"), path("other.log"));
  table().open_for_input("calls.log", 1);
  EXPECT_FAILURE(table().open_for_output("other.log", 2), failure::kFileAlreadyOpen);
  table().close_all();
  EXPECT_EQ(read_file("calls.log"), "keep me\r\n");
}

// Host names that do not fit 8.3 are reached by a short form: "long distance calls.text" loses its
// spaces, keeps six letters and becomes LONGDI~1.TEX. The long name itself is not accepted, and a
// name that starts with a dot cannot be reached.
TEST_F(FileTableTest, HostNamesAreReachedByTheirDosNames) {
  // The directory as it is when the run first looks into it: its DOS names are kept from then.
  write_file("calls.log", "lower\r\n");
  write_file("long distance calls.text", "long\r\n");
  write_file(".hidden", "h\r\n");
  write_file("caf\xc3\xa9.log", "utf\r\n");
  std::filesystem::create_directory(path("Sub Directory"));
  write_file("Sub Directory/In.Log", "deep\r\n");

  table().open_for_input("CALLS.LOG", 1);
  EXPECT_EQ(table().read_line(1), Text("lower"));

  table().open_for_input("longdi~1.tex", 2);
  EXPECT_EQ(table().read_line(2), Text("long"));
  EXPECT_FAILURE(table().open_for_input("long distance calls.text", 3), failure::kFileNotFound);

  EXPECT_FAILURE(table().open_for_input("HIDDEN~1", 3), failure::kFileNotFound);

  // Non-ASCII names as the keyboard gives them: code page 437 bytes.
  table().open_for_input("CAF\x82.LOG", 4);
  EXPECT_EQ(table().read_line(4), Text("utf"));
  table().open_for_output("r\x82sum\x82.txt", 5);
  EXPECT_TRUE(std::filesystem::exists(path("r\xc3\xa9sum\xc3\xa9.txt")));

  table().open_for_input("subdir~1\\in.log", 3);
  EXPECT_EQ(table().read_line(3), Text("deep"));
}

// A hidden folder has no DOS name to type, yet a run started inside one must still read and create
// files there.
TEST_F(FileTableTest, HiddenDirectoryOnTheWayToTheCurrentDirectory) {
  std::filesystem::create_directories(path(".work/bills"));
  write_file(".work/bills/calls.log", "reached\r\n");
  std::filesystem::current_path(path(".work/bills"));
  table().open_for_input("calls.log", 1);
  EXPECT_EQ(table().read_line(1), Text("reached"));
  table().open_for_output("bill.txt", 2);
  table().close_all();
  EXPECT_TRUE(std::filesystem::exists(path(".work/bills/bill.txt")));
  // Goes up through the hidden .work folder and back down; that this open raises nothing is the
  // check. Number 1 is free again because of the close_all above.
  table().open_for_input("..\\bills\\calls.log", 1);
}

// The typed case is kept, but the name is cut to 8.3: bill.text loses its last letter, and
// verylongname without a dot runs over into the extension as verylong.nam.
TEST_F(FileTableTest, NewFilesAreCreatedUnderTheTypedName) {
  table().open_for_output("Report.Txt", 2);
  table().open_for_output("bill.text", 3);
  table().open_for_output("verylongname", 4);
  table().open_for_output("LPT1", 5);  // no colon: an ordinary file
  table().close_all();
  EXPECT_TRUE(std::filesystem::exists(path("Report.Txt")));
  EXPECT_TRUE(std::filesystem::exists(path("bill.tex")));
  EXPECT_TRUE(std::filesystem::exists(path("verylong.nam")));
  EXPECT_TRUE(std::filesystem::exists(path("LPT1")));
}

TEST_F(FileTableTest, NamedDevices) {
  struct Case {
    const char* name;
    bool output;
    int failure;
  };
  // The option after the colon may have blanks around it, so "LPT2: bin " gets as far as the
  // missing printer, while X and BINARY make the whole name bad. LPT4: is not a device, so it
  // fails as a name in both directions.
  const Case cases[] = {
      {"LPT1:", true, failure::kDeviceUnavailable},  // no printer here
      {"lpt1:", true, failure::kDeviceUnavailable},
      {"LPT2: bin ", true, failure::kDeviceUnavailable},
      {"LPT1:X", true, failure::kBadFileName},
      {"LPT3:BINARY", true, failure::kBadFileName},
      {"LPT1:", false, failure::kBadFileMode},
      {"LPT4:", true, failure::kBadFileName},
      {"LPT4:", false, failure::kBadFileName},
      {"PIPE:", true, failure::kDeviceUnavailable},
      {"pipe:", false, failure::kDeviceUnavailable},
      {"KYBD:", true, failure::kBadFileMode},
      {"SCRN:", false, failure::kBadFileMode},
      {"CONS:", false, failure::kBadFileMode},
      {"COM1:", true, failure::kDeviceUnavailable},
      {"COM2:", false, failure::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    if (c.output) {
      {
        SCOPED_TRACE(c.name);
        EXPECT_FAILURE(table().open_for_output(Text(c.name), 2), c.failure);
      }
    } else {
      {
        SCOPED_TRACE(c.name);
        EXPECT_FAILURE(table().open_for_input(Text(c.name), 1), c.failure);
      }
    }
  }
  // A device failure leaves the number free.
  EXPECT_FAILURE(table().output_channel(2), failure::kBadFileNameOrNumber);
}

// The keyboard gives LF as data: the LF after ab opens the second line. When the keys run out, the
// read fails instead of waiting.
TEST_F(FileTableTest, KeyboardScreenAndConsoleDevices) {
  console_.keys = "ab\r\ncd\r";
  table().open_for_input("KYBD:", 1);
  EXPECT_EQ(table().read_line(1), Text("ab"));
  EXPECT_EQ(table().read_line(1), Text("\ncd"));  // on a device the CR alone ends the line
  EXPECT_FAILURE(table().read_line(1), failure::kInputPastEndOfFile);
  EXPECT_FAILURE(table().at_end(1), failure::kIllegalFunctionCall);

  table().open_for_output("scrn:", 2);
  EXPECT_EQ(table().output_channel(2).width(), 80);
  put(2, "hi");
  // On the screen device a line end is the CR alone, while the console device below ends its line
  // with CR LF and drops the 0xFF byte.
  EXPECT_EQ(console_.screen.bytes(), "hi\r");

  table().open_for_output("CONS:", 3);
  put(3,
      "to\xFF"
      "cons");
  EXPECT_EQ(console_.standard_output, "tocons\r\n");
}

// A folder is refused in both directions, the root included. Device nodes are reached by path like
// files, but they are written as each statement ends.
TEST_F(FileTableTest, DirectoriesAndCharacterDevices) {
  std::filesystem::create_directory(path("logs"));
  EXPECT_FAILURE(table().open_for_input("logs", 1), failure::kPathFileAccessError);
  EXPECT_FAILURE(table().open_for_output("logs", 2), failure::kPathFileAccessError);
  EXPECT_FAILURE(table().open_for_input("\\", 1), failure::kPathFileAccessError);

  // /dev/full is a character device: written at the end of the statement, and full.
  table().open_for_output("/dev/full", 2);
  // On a character device a full disk is an I/O error, where a disk file would give disk full. The
  // failed channel then frees its number.
  EXPECT_FAILURE(put(2, "x"), failure::kDeviceIoError);
  EXPECT_FAILURE(table().output_channel(2), failure::kBadFileNameOrNumber);

  // /dev/null reads as empty and takes anything.
  table().open_for_input("\\DEV\\NULL", 1);
  EXPECT_TRUE(table().at_end(1));
  // Refused by the full name, since the input on number 1 is the same path. A device node stores
  // no identity, so the identity check plays no part.
  EXPECT_FAILURE(table().open_for_output("/dev/null", 3), failure::kFileAlreadyOpen);
  table().close_all();
  table().open_for_output("/dev/null", 3);
  put(3, "gone");
  table().close_all();
}

// The same errno can mean different failures when reading and when writing, so the cases name the
// call that fails. Each fault is cleared after its case so that it does not reach the next one.
TEST_F(FileTableTest, RefusedOpensThroughTheHostLayer) {
  FaultyFileSystem& faulty = faulty_;
  FileTable& t = table(nullptr, &faulty);
  write_file("in.log", "x");
  struct Case {
    FaultyCall call;
    int error;
    bool output;
    int failure;
  };
  const Case cases[] = {
      {FaultyCall::kOpenReading, EACCES, false, failure::kPathFileAccessError},
      {FaultyCall::kOpenReading, ETXTBSY, false, failure::kPermissionDenied},
      {FaultyCall::kOpenReading, EMFILE, false, failure::kTooManyFiles},
      {FaultyCall::kOpenReading, EINVAL, false, failure::kFileNotFound},
      {FaultyCall::kOpenWriting, EACCES, true, failure::kPathFileAccessError},
      {FaultyCall::kOpenWriting, EROFS, true, failure::kPermissionDenied},
      {FaultyCall::kOpenWriting, ENOSPC, true, failure::kTooManyFiles},
      {FaultyCall::kOpenWriting, ENFILE, true, failure::kTooManyFiles},
      {FaultyCall::kOpenWriting, ENOENT, true, failure::kPathNotFound},
  };
  for (const Case& c : cases) {
    faulty.fail(c.call, c.error);
    if (c.output) {
      {
        SCOPED_TRACE(c.error);
        EXPECT_FAILURE(t.open_for_output("out.txt", 2), c.failure);
      }
    } else {
      {
        SCOPED_TRACE(c.error);
        EXPECT_FAILURE(t.open_for_input("in.log", 1), c.failure);
      }
    }
    faulty.fail(c.call, 0);
  }
  // Opening reads no data, so a failing read shows up only when at_end fetches the first block.
  faulty.fail(FaultyCall::kRead, EIO);
  t.open_for_input("in.log", 1);
  EXPECT_FAILURE(t.at_end(1), failure::kDeviceIoError);
}

// The first line takes 502 bytes of the 600 allowed, which leaves room for 98 of the 1000 letters
// that follow. Those 600 bytes must stay in the file, and the write count must not change when the
// table is closed.
TEST_F(FileTableTest, DiskFullKeepsWhatWasWrittenAndFreesTheNumber) {
  FaultyFileSystem& faulty = faulty_;
  FileTable& t = table(nullptr, &faulty);
  t.open_for_output("full.txt", 2);
  faulty.limit_writes(600);
  put(2, Text(std::string(500, 'a')));
  EXPECT_FAILURE(put(2, Text(std::string(1000, 'b'))), failure::kDiskFull);
  const std::string kept = std::string(500, 'a') + "\r\n" + std::string(98, 'b');
  EXPECT_EQ(read_file("full.txt"), kept);
  const std::size_t writes = faulty.writes();
  EXPECT_FAILURE(t.output_channel(2), failure::kBadFileNameOrNumber);
  t.close_all();  // nothing is written again
  EXPECT_EQ(faulty.writes(), writes);
  EXPECT_EQ(read_file("full.txt"), kept);
}

// Number 2 is closed first and raises, which stops that close_all before it reaches 3. The second
// call must not try 2 again, but must still write b.txt.
TEST_F(FileTableTest, FailedCloseFreesItsNumberAndTheRestStillClose) {
  FaultyFileSystem& faulty = faulty_;
  FileTable& t = table(nullptr, &faulty);
  t.open_for_output("a.txt", 2);
  t.open_for_output("b.txt", 3);
  put(2, "first");
  put(3, "second");
  faulty.fail(FaultyCall::kWrite, EIO);
  EXPECT_FAILURE(t.close_all(), failure::kDeviceIoError);
  faulty.fail(FaultyCall::kWrite, 0);
  t.close_all();
  EXPECT_EQ(read_file("a.txt"), "");  // the pending cut happened before the write failed
  EXPECT_EQ(read_file("b.txt"), "second\r\n");
  EXPECT_FAILURE(t.output_channel(3), failure::kBadFileNameOrNumber);

  t.open_for_output("c.txt", 2);
  faulty.fail(FaultyCall::kClose, EIO);
  EXPECT_FAILURE(t.close_all(), failure::kDeviceIoError);
  faulty.fail(FaultyCall::kClose, 0);
  // The number was freed although its close failed, so this call has nothing left to do and must
  // not raise.
  t.close_all();
}

TEST_F(FileTableTest, FileSizeLimitIsDiskFull) {
  // The size limit holds for the whole process and its hard part cannot be raised again without
  // privilege, so it is set in a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process; when it is ignored, the write past the limit
    // returns EFBIG, which is reported as disk full.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 1;
    try {
      table().open_for_output("limit.txt", 2);
      // The lines come to 100 times 52 = 5200 bytes, well past the limit of 1000. Status 1 means
      // that nothing was raised, 2 that another failure was.
      for (int i = 0; i < 100; ++i) put(2, Text(std::string(50, 'L')));
    } catch (const Failure& failure) {
      status = failure.number() == failure::kDiskFull ? 0 : 2;
    }
    // Leaves without running destructors or exit handlers, so the child neither closes the table
    // nor goes on with the test run.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string report = read_file("limit.txt");
  EXPECT_EQ(report.size(), 1000u);
  EXPECT_EQ(report.substr(0, 52), std::string(50, 'L') + "\r\n");
}

// A write that the host refuses in the middle of a report: the failure of the errno, the
// blocks written before it stay in the file, and nothing is written again at the close.
TEST_F(FileTableTest, RefusedWritesKeepTheBlocksWrittenBefore) {
  FaultyFileSystem& faulty = faulty_;
  FileTable& t = table(nullptr, &faulty);
  const struct {
    int error;
    int failure;
  } cases[] = {{EROFS, failure::kPermissionDenied},    {EACCES, failure::kPathFileAccessError},
               {EPERM, failure::kPathFileAccessError}, {ENOSPC, failure::kDiskFull},
               {EDQUOT, failure::kDiskFull},           {EFBIG, failure::kDiskFull},
               {EIO, failure::kDeviceIoError}};
  const std::string line(98, 'r');  // 100 bytes with its line end
  // Each 512-byte block as it fills on a disk without a reserve, else each large block.
  for (const bool reserve : {false, true}) {
    const int block = reserve ? DiskFileChannel::kLargeBlock : DiskFileChannel::kBlock;
    // One line more than fits: for a 512-byte block 512 / 100 + 1 = 6 lines, 600 bytes, so one
    // block is written and 88 bytes wait in the buffer.
    const int lines = block / 100 + 1;
    faulty.fail(FaultyCall::kReserve, reserve ? 0 : EOPNOTSUPP);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error);
      SCOPED_TRACE(block);
      t.open_for_output("report.txt", 2);
      for (int i = 0; i < lines; ++i) put(2, Text(line));  // one block goes out
      faulty.fail(FaultyCall::kWrite, c.error);
      // The same number of lines again fills the second block, 1200 bytes against 1024, so the
      // refused write falls inside this loop.
      EXPECT_FAILURE(for (int i = 0; i < lines; ++i) put(2, Text(line)), c.failure);
      const std::size_t writes = faulty.writes();
      faulty.fail(FaultyCall::kWrite, 0);
      t.close_all();
      EXPECT_EQ(faulty.writes(), writes);
      std::string written;
      for (int i = 0; i < lines; ++i) written += line + "\r\n";
      // Exactly the first block is left: the waiting bytes are lost, and the cut made before that
      // block removed what the previous case wrote.
      EXPECT_EQ(read_file("report.txt"), written.substr(0, static_cast<std::size_t>(block)));
    }
  }
}

// Standard output as a file the test opened, as a shell opens it; standard error the same
// file or not.
class RedirectedOutput : public FaultyFileSystem {
 public:
  RedirectedOutput(FileSystem& real, int handle, bool error_too)
      : FaultyFileSystem(real), handle_(handle), error_too_(error_too) {}
  // The table closes the handle it is given, so it gets a duplicate; the test's own handle stays
  // open for the identity queries below. A duplicate shares the position and the append flag, as
  // an inherited stream would.
  int open_standard_stream(int stream) override {
    return stream == 1 ? ::dup(handle_) : FaultyFileSystem::open_standard_stream(stream);
  }
  int standard_stream(int stream, FileIdentity* identity) override {
    FileKind what;
    // Giving both streams the identity of one handle is what `2>&1` looks like to the table.
    if (stream == 1 || (stream == 2 && error_too_)) return kind(handle_, &what, identity);
    return FaultyFileSystem::standard_stream(stream, identity);
  }

 private:
  int handle_;
  bool error_too_;
};

// `-` as the report goes out in large blocks where standard output starts an empty file of
// its own (`>`), and 512 bytes a write where the file is appended to, holds bytes already or
// is written by standard error too; the same bytes either way.
TEST_F(FileTableTest, StandardOutputAsTheReportTakesLargeBlocksOnlyFromItsStart) {
  const struct Case {
    // The flags stand for what a shell would open. With `<>` there is no cut and no append, so the
    // report overwrites the 6 old bytes from the start and none are kept, but the file was not
    // empty and so gets no large blocks.
    const char* how;
    std::string before;
    int flags;
    bool error_too;
    bool large;
    std::string kept;  // what the report follows
  } cases[] = {
      {">", "old", O_TRUNC, false, true, ""},
      {">>, empty", "", O_APPEND, false, false, ""},
      {">>", "kept\r\n", O_APPEND, false, false, "kept\r\n"},
      {"<>", "kept\r\n", 0, false, false, ""},
      {"> 2>&1", "", O_TRUNC, true, false, ""},
  };
  // 2000 lines of 98 letters and CR LF make 200,000 bytes. The letter changes with each line, so a
  // lost or swapped block would show.
  std::string report;
  for (int i = 0; i < 2000; ++i)
    report += std::string(98, static_cast<char>('a' + i % 26)) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    write_file("out.txt", c.before);
    const int handle = ::open(path("out.txt").c_str(), O_WRONLY | c.flags);
    ASSERT_GE(handle, 0);
    RedirectedOutput output(real_, handle, c.error_too);
    FileTable t(output, no_printers_);
    // Without this `-` would be taken as an ordinary file name.
    t.use_standard_streams(false, true);
    t.open_for_output("-", 2);
    for (std::size_t i = 0; i < 2000; ++i) {
      OutputChannel& channel = t.output_channel(2);
      put_line(channel, Text(report.substr(i * 100, 98)));
      channel.end_statement();
    }
    t.close_all();
    ::close(handle);
    EXPECT_EQ(read_file("out.txt"), c.kept + report);
    if (c.large) {
      // The full large blocks account for the quotient, and the 2 leaves room for the rest at the
      // end. Space reserved but not filled is given back once, at the close.
      EXPECT_LE(output.writes(), report.size() / DiskFileChannel::kLargeBlock + 2);
      EXPECT_GT(output.reserves(), 0u);
      EXPECT_EQ(output.give_backs(), 1u);
    } else {
      // Rounded up: 200,000 / 512 is 390.6, so 391 writes. Bytes already in the file do not count,
      // as the blocks are measured from the start of the report.
      EXPECT_EQ(output.writes(),
                (report.size() + DiskFileChannel::kBlock - 1) / DiskFileChannel::kBlock);
      EXPECT_EQ(output.reserves(), 0u);
    }
  }
}

}  // namespace
}  // namespace vx
