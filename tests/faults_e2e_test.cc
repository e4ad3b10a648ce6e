// Faults met by the built program: the disk filling up while the report is written, report
// and log names in folders that do not exist or naming a folder, standard output a pipe that
// nobody reads, and the ending signals while the program writes and while it waits at a
// prompt, with redirected streams and on a real terminal (tmux). Each run must end as a user
// expects: the failure report and exit status 0, or death by the signal with every file
// closed, the report keeping a prefix of what it would have held and the terminal as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "testing/expected_report.h"
#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

const std::string kHead = expected::head();

// One long-distance call of 15 minutes.
const std::string kCall =
    "19:42:07  04-15-91  Connected 2400    THE EXAMPLE BOARD\r\n"
    "19:42:09  04-15-91  Phone number      1-555-555-0199\r\n"
    "19:57:30  04-15-91  Elapsed time online 00:15:00\r\n";

std::string repeated(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool starts_with(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

using vx::Outcome;

// The bytes a process has read so far, from /proc (0 when the kernel does not tell).
unsigned long long bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  for (unsigned long long value = 0; io >> key >> value;) {
    if (key == "rchar:") return value;
  }
  return 0;
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // An 8.3 directory name, so that the DOS name of the directory is its own.
    std::string pattern = (fs::temp_directory_path() / "vxXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_file(const std::string& name, const std::string& bytes) {
    vx::write_file(dir_ / name, bytes);
  }
  std::string file(const std::string& name) { return read_file(dir_ / name); }

  // A run in the directory with `input` on a pipe as standard input.
  vx::Launch launch(const std::string& input) {
    vx::Launch l;
    l.directory = dir_;
    l.input = input;
    return l;
  }

  // Runs the program to its end, standard output on a pipe read to its end (unless the launch
  // says otherwise). With a signal, `moment` first waits for the moment to send it, and the
  // signal goes to the program once it has come.
  Outcome run(const vx::Launch& launch, int signal = 0,
              const std::function<bool(vx::Run&)>& moment = {}) {
    return vx::run(launch, {}, [&](vx::Run& run) {
      if (signal == 0) return;
      const bool came = moment(run);
      EXPECT_TRUE(came) << "the program never got to the moment of the signal";
      run.signal(signal);
    });
  }
  Outcome run(const std::string& input) { return run(launch(input)); }

  // The moment the program is blocked on its screen pipe, which nobody reads, while it writes
  // the report: the report is open, and the screen's lines that filled the pipe are in it,
  // on disk or in the block that it is written in.
  bool writing_blocked(vx::Run& run) {
    std::vector<long> calls = vx::polling_calls();
    calls.push_back(SYS_write);
    return vx::wait_for_file(dir_ / "REPORT.TXT") && vx::wait_until_blocked(run.pid(), calls);
  }

  // The report of a run that goes well.
  std::string whole_report(const std::string& log) {
    write_file("LOG.TXT", log);
    const Outcome r = run("LOG.TXT\rWHOLE.TXT\r");
    EXPECT_TRUE(r.exited_zero());
    const std::string report = file("WHOLE.TXT");
    fs::remove(dir_ / "WHOLE.TXT");
    EXPECT_TRUE(report.size() > 2 && report.compare(report.size() - 3, 3, "\x0C\r\n") == 0);
    return report;
  }

  static void expect_failure(const Outcome& r, const std::string& message) {
    EXPECT_TRUE(r.exited_zero()) << r.wait_status;
    const std::string line = "\r\n" + message + " in module VELDORAX at address ";
    const std::size_t at = r.screen.rfind(line);
    ASSERT_NE(at, std::string::npos)
        << r.screen.substr(r.screen.size() > 400 ? r.screen.size() - 400 : 0);
    EXPECT_EQ(r.screen.size(), at + line.size() + 11) << "the failure report ends the screen";
  }

  fs::path dir_;
};

TEST_F(FaultRun, DiskFillingUpKeepsTheReportUpToTheLimit) {
  const std::string log = repeated(kCall, 300);
  const std::string whole = whole_report(log);
  ASSERT_GT(whole.size(), 20000u);
  // The program ignores SIGXFSZ: a write beyond the limit fails, and that is a full disk.
  for (const rlim_t limit : {rlim_t{5000}, rlim_t{512}, rlim_t{100}, rlim_t{0}}) {
    SCOPED_TRACE(limit);
    vx::Launch options = launch("LOG.TXT\rREPORT.TXT\r");
    options.limits = {{RLIMIT_FSIZE, limit}};
    fs::remove(dir_ / "REPORT.TXT");
    const Outcome r = run(options);
    expect_failure(r, "Disk full");
    const std::string report = file("REPORT.TXT");
    EXPECT_EQ(report.size(), limit);
    EXPECT_EQ(report, whole.substr(0, report.size()));
  }
}

// The file-size limit near and across the edges of the large blocks that a report is written
// in: the report keeps the bytes up to the limit, and fails at the statement that 512-byte
// writes fail at. That statement (the address of the failure) is what the same run gives in a
// folder on an ext2 file system, which keeps no reserve, so that the report goes 512 bytes a
// write there; that comparison needs root (a loop mount in a mount namespace of the test's
// own) and mke2fs.
TEST_F(FaultRun, FileSizeLimitFailsAtTheStatementOfFiveHundredTwelveByteWrites) {
  // Calls of many lengths, so that each limit is met by a statement of its own kind.
  std::string log;
  for (int i = 0; i < 2500; ++i) {
    log += "19:42:07  04-15-91  Connected 2400    BOARD " + std::string(i % 23, 'X') + "\r\n" +
           "19:42:09  04-15-91  Phone number      1-555-555-0199\r\n" +
           "19:57:30  04-15-91  Elapsed time online 00:" + std::to_string(10 + i % 49) + ":" +
           std::to_string(10 + i % 41) + "\r\n";
  }
  const std::string whole = whole_report(log);
  ASSERT_GT(whole.size(), 140000u);
  fs::path ext2;
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
    const fs::path image = dir_ / "EXT2.IMG";
    fs::create_directory(dir_ / "EXT2");
    const std::string make = "truncate -s 8M " + image.string() + " && mke2fs -q -t ext2 -F " +
                             image.string() + " >/dev/null 2>&1 && mount -o loop " +
                             image.string() + " " + (dir_ / "EXT2").string() + " 2>/dev/null";
    if (std::system(make.c_str()) == 0) ext2 = dir_ / "EXT2";
  }
  if (!ext2.empty()) vx::write_file(ext2 / "LOG.TXT", log);
  const rlim_t limits[] = {0,
                           100,
                           512,
                           5000,
                           65535,
                           65536,
                           65537,
                           66000,
                           131072,
                           140000,
                           whole.size() - 600,
                           whole.size() - 1};
  for (const rlim_t limit : limits) {
    SCOPED_TRACE(limit);
    vx::Launch options = launch("LOG.TXT\rREPORT.TXT\r");
    options.limits = {{RLIMIT_FSIZE, limit}};
    fs::remove(dir_ / "REPORT.TXT");
    const Outcome r = run(options);
    expect_failure(r, "Disk full");
    const std::string report = file("REPORT.TXT");
    EXPECT_EQ(report.size(), limit);
    EXPECT_TRUE(report == whole.substr(0, report.size()));
    if (ext2.empty()) continue;
    options.directory = ext2;
    const Outcome small = run(options);
    const std::string last = r.screen.substr(r.screen.rfind(" at address "));
    EXPECT_EQ(last, small.screen.substr(small.screen.rfind(" at address ")));
    EXPECT_TRUE(read_file(ext2 / "REPORT.TXT") == report);
  }
  if (ext2.empty()) {
    GTEST_SKIP() << "the statements were not compared with 512-byte writes: that needs root "
                    "and mke2fs, for an ext2 loop mount";
  }
  ::umount2(ext2.c_str(), MNT_DETACH);
}

TEST_F(FaultRun, NamesInFoldersThatDoNotExistOrThatAreFolders) {
  write_file("LOG.TXT", kCall);
  fs::create_directory(dir_ / "SUB");
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"LOG.TXT\rNODIR\\REPORT.TXT\r", "Path not found"},
      {"LOG.TXT\rSUB\\NODIR\\REPORT.TXT\r", "Path not found"},
      {"NODIR\\LOG.TXT\rREPORT.TXT\r", "Path not found"},
      {"LOG.TXT\rSUB\r", "Path/File access error"},
      {"SUB\rREPORT.TXT\r", "Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome r = run(c.input);
    expect_failure(r, c.message);
    EXPECT_FALSE(fs::exists(dir_ / "NODIR"));
    EXPECT_FALSE(fs::exists(dir_ / "REPORT.TXT"));
    EXPECT_TRUE(fs::is_empty(dir_ / "SUB"));
  }
}

TEST_F(FaultRun, StandardOutputAPipeWhoseReaderHasGone) {
  const std::string log = repeated(kCall, 2000);  // far more screen than a pipe holds
  const std::string whole = whole_report(log);
  vx::Launch options = launch("LOG.TXT\rREPORT.TXT\r");
  options.output_reader_gone = true;
  const Outcome r = run(options);
  EXPECT_TRUE(r.exited_zero()) << r.wait_status;
  EXPECT_EQ(file("REPORT.TXT"), whole);
}

// Standard output that takes nothing (a full disk) or that is closed at the start: the screen
// is lost, the run is not, and the report cannot land on descriptor 1.
TEST_F(FaultRun, StandardOutputThatTakesNothingOrIsClosed) {
  const std::string whole = whole_report(repeated(kCall, 50));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "/dev/full");
    vx::Launch options = launch("LOG.TXT\rREPORT.TXT\r");
    if (closed) {
      options.output_closed = true;
    } else {
      options.output_file = "/dev/full";
    }
    fs::remove(dir_ / "REPORT.TXT");
    const Outcome r = run(options);
    EXPECT_TRUE(r.exited_zero()) << r.wait_status;
    EXPECT_EQ(r.screen, "");
    EXPECT_EQ(file("REPORT.TXT"), whole);
  }
}

// The ending signals while the program waits on a file: a log that is a FIFO whose writer
// sends nothing, and a report that is a FIFO that nobody reads (its open waits).
TEST_F(FaultRun, EndingSignalsWhileWaitingOnAFifo) {
  ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  write_file("LOG.TXT", kCall);
  for (const bool log : {true, false}) {
    // Held open for reading and writing, the FIFO has a writer that never writes; with no
    // one holding it, opening it for writing waits for a reader.
    const int holder = log ? ::open((dir_ / "FIFO").c_str(), O_RDWR) : -1;
    for (const int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(log ? "log" : "report") + " " + std::to_string(signal));
      fs::remove(dir_ / "REPORT.TXT");
      vx::Launch options = launch(log ? "FIFO\rREPORT.TXT\r" : "LOG.TXT\rFIFO\r");
      options.keep_input_open = true;
      // The log: read once the report is open; the report: its open waits for a reader.
      const Outcome r = run(options, signal, [&](vx::Run& run) {
        if (log) {
          return vx::wait_for_file(dir_ / "REPORT.TXT") &&
                 vx::wait_until_blocked(run.pid(), {SYS_read});
        }
        return vx::wait_until_blocked(run.pid(), {SYS_openat, SYS_open});
      });
      ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
      EXPECT_EQ(WTERMSIG(r.wait_status), signal);
      // The report was closed as the termination closes it.
      if (log) {
        EXPECT_EQ(file("REPORT.TXT"), kHead);
      }
    }
    if (holder >= 0) ::close(holder);
  }
}

// A log that is a device whose bytes never end a line (/dev/zero: NULs, which are dropped)
// keeps the program reading; the ending signals still end it, with the report closed.
TEST_F(FaultRun, EndingSignalsWhileALineNeverEnds) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(dir_ / "REPORT.TXT");
    vx::Launch options = launch("C:\\DEV\\ZERO\rREPORT.TXT\r");
    options.keep_input_open = true;
    // Well into the line: the report open and a megabyte of the log read.
    const Outcome r = run(options, signal, [&](vx::Run& run) {
      return vx::wait_for_file(dir_ / "REPORT.TXT") &&
             vx::wait_until([&] { return bytes_read(run.pid()) > (1u << 20); });
    });
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WTERMSIG(r.wait_status), signal);
    EXPECT_EQ(file("REPORT.TXT"), kHead);
  }
}

// The ending signals with redirected streams. While the program writes (its screen pipe full
// and unread) it closes its files and dies by the signal; the report is the whole report cut
// after a piece. At a prompt (standard input open and silent) it dies the same way and
// leaves no report behind.
TEST_F(FaultRun, EndingSignalsWhileWritingAndAtAPrompt) {
  const std::string log = repeated(kCall, 5000);
  const std::string whole = whole_report(log);
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(dir_ / "REPORT.TXT");
    const fs::path report_path = dir_ / "REPORT.TXT";
    Outcome r = run(launch("LOG.TXT\rREPORT.TXT\r"), signal,
                    [&](vx::Run& run) { return writing_blocked(run); });
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WTERMSIG(r.wait_status), signal);
    const std::string report = file("REPORT.TXT");
    EXPECT_GT(report.size(), kHead.size());
    EXPECT_LT(report.size(), whole.size());
    EXPECT_EQ(report, whole.substr(0, report.size()));
    EXPECT_EQ(report.compare(report.size() - 2, 2, "\r\n"), 0) << "cut inside a line";
    EXPECT_EQ(r.screen.find(" in module VELDORAX"), std::string::npos);

    fs::remove(report_path);
    vx::Launch prompt = launch("LOG.TXT\r");
    prompt.keep_input_open = true;
    r = run(prompt, signal, [&](vx::Run& run) {
      return run.wait_for_output("Filename to Write: ") &&
             vx::wait_until_blocked(run.pid(), vx::polling_calls());
    });
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WTERMSIG(r.wait_status), signal);
    EXPECT_NE(r.screen.find("Filename to Write: "), std::string::npos);
    EXPECT_FALSE(fs::exists(report_path));
  }
}

// With no controlling terminal at all (cron, a service, ssh without a terminal) SIGINT and
// SIGQUIT are no keyboard signals: they end the run as SIGTERM does, the files closed (the
// report ends on a whole line) and death by the signal (a shell shows 130 for SIGINT).
TEST_F(FaultRun, InterruptAndQuitWithNoControllingTerminalEndAsTermination) {
  const std::string log = repeated(kCall, 5000);
  const std::string whole = whole_report(log);
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const fs::path report_path = dir_ / "REPORT.TXT";
    fs::remove(report_path);
    vx::Launch writing = launch("LOG.TXT\rREPORT.TXT\r");
    writing.new_session = true;
    writing.limits = {{RLIMIT_CORE, 0}};  // SIGQUIT dumps no core here
    const Outcome r = run(writing, signal, [&](vx::Run& run) { return writing_blocked(run); });
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WTERMSIG(r.wait_status), signal);
    const std::string report = file("REPORT.TXT");
    EXPECT_GT(report.size(), kHead.size());
    EXPECT_LT(report.size(), whole.size());
    EXPECT_EQ(report, whole.substr(0, report.size()));
    EXPECT_EQ(report.compare(report.size() - 2, 2, "\r\n"), 0) << "cut inside a line";
  }
}

// The same on a real terminal: the program runs in a tmux pane behind a wrapper that keeps
// `stty -g` from before and after it and its exit status.
class TerminalFaultRun : public FaultRun {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    FaultRun::SetUp();
    std::ofstream(dir_ / "run.sh") << "stty -g >before\n"
                                   << "sh -c 'echo $$ >pid; exec " << VELDORAX_PROGRAM << "'\n"
                                   << "echo $? >rc.tmp\n"
                                   << "stty -g >after\n"
                                   << "mv rc.tmp rc\n"
                                   << "exec sleep 600\n";
  }
  void TearDown() override {
    tmux_.reset();
    FaultRun::TearDown();
  }

  // A server of its own for every run, so that one that is still going away is never met.
  bool start() {
    for (const char* f : {"pid", "rc", "before", "after"}) fs::remove(dir_ / f);
    tmux_.reset();
    tmux_ = std::make_unique<vx::TmuxSession>("faults");
    return tmux_->start({.rows = 25, .columns = 80, .command = "sh run.sh", .directory = dir_});
  }
  void type(const std::string& literal) { tmux_->type(literal); }
  void enter() { tmux_->keys("Enter"); }
  // Types the two answers, each at its prompt.
  bool answer_prompts(const std::string& log, const std::string& report) {
    if (!wait_for_screen("Filename to  Read:")) return false;
    type(log);
    enter();
    if (!wait_for_screen("Filename to Write:")) return false;
    type(report);
    enter();
    return true;
  }

  // Waits for the text of a file of the wrapper (which writes each whole); empty on
  // time-out.
  std::string wait_for_file(const std::string& name) {
    std::string s;
    vx::wait_until([&] { return !(s = file(name)).empty(); });
    return s;
  }
  bool wait_for_screen(const std::string& text) { return tmux_->wait_for_screen(text); }
  // True once the process is gone or a zombie.
  static bool ends(int pid) {
    return vx::wait_until([&] {
      const char state = vx::process_state(pid);
      return state == 0 || state == 'Z';
    });
  }
  void expect_ended_by(int signal) {
    EXPECT_EQ(std::atoi(wait_for_file("rc").c_str()), 128 + signal);
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("after"), file("before")) << "the terminal's settings were not restored";
  }

  std::unique_ptr<vx::TmuxSession> tmux_;
};

TEST_F(TerminalFaultRun, EndingSignalsAtEitherPrompt) {
  write_file("LOG.TXT", kCall);
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const bool second : {false, true}) {
      SCOPED_TRACE(std::to_string(signal) + (second ? " at the second prompt" : " at the first"));
      ASSERT_TRUE(start());
      ASSERT_TRUE(wait_for_screen("Filename to  Read:"));
      if (second) {
        type("LOG.TXT");
        enter();
        ASSERT_TRUE(wait_for_screen("Filename to Write:"));
      }
      type("REP");  // half an answer in the line editor
      ASSERT_TRUE(wait_for_screen(second ? "Filename to Write: REP" : "Filename to  Read: REP"));
      const int pid = std::atoi(wait_for_file("pid").c_str());
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, signal), 0);
      expect_ended_by(signal);
      EXPECT_FALSE(fs::exists(dir_ / "REP"));
    }
  }
}

// After a failure on the terminal the program waits for a key; the ending signals end that
// wait too, and the terminal comes back.
TEST_F(TerminalFaultRun, EndingSignalsAtTheKeyWaitAfterAFailure) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_TRUE(start());
    ASSERT_TRUE(answer_prompts("NOSUCH.LOG", "REPORT.TXT"));
    ASSERT_TRUE(wait_for_screen("Hit any key to return to system"));
    const int pid = std::atoi(wait_for_file("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    expect_ended_by(signal);
  }
}

TEST_F(TerminalFaultRun, EndingSignalsOrTheTerminalGoingAwayWhileTheReportIsWritten) {
  // One line per call (the number from byte 39 and the elapsed text behind "ne ", which
  // ends in "00"), so that a long run needs a log of moderate size.
  std::string call = "Elapsed ne 00:15:00 Phone";
  call.resize(38, ' ');
  call += "1-555-0100\r\n";
  const std::string one = whole_report(call);
  const std::string line = one.substr(kHead.size(), one.find('\xC4', kHead.size()) - kHead.size());
  ASSERT_FALSE(line.empty());
  write_file("LOG.TXT", repeated(call, 600000));
  // 0 stands for the terminal going away (the kernel's SIGHUP, and writes that fail).
  for (const int signal : {SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(signal);
    fs::remove(dir_ / "REPORT.TXT");
    ASSERT_TRUE(start());
    ASSERT_TRUE(answer_prompts("LOG.TXT", "REPORT.TXT"));
    const auto report_size = [&] {
      std::error_code e;
      const std::uintmax_t size = fs::file_size(dir_ / "REPORT.TXT", e);
      return e ? 0 : size;
    };
    ASSERT_TRUE(vx::wait_until([&] { return report_size() >= 4096; }));
    ASSERT_TRUE(file("rc").empty()) << "the run ended before the signal";
    const int pid = std::atoi(wait_for_file("pid").c_str());
    ASSERT_GT(pid, 0);
    if (signal != 0) {
      ASSERT_EQ(::kill(pid, signal), 0);
      expect_ended_by(signal);
    } else {
      tmux_->kill_server();  // the wrapper goes with the terminal: no status, no settings
      EXPECT_TRUE(ends(pid));
    }
    // The head and whole call lines, then part of one where the run stopped.
    const std::string report = file("REPORT.TXT");
    ASSERT_TRUE(starts_with(report, kHead)) << report.size() << ": " << report.substr(0, 200);
    std::size_t at = kHead.size();
    while (report.compare(at, line.size(), line) == 0) at += line.size();
    EXPECT_GT(at, kHead.size());
    EXPECT_LT(report.size() - at, line.size());
    EXPECT_EQ(report.substr(at), line.substr(0, report.size() - at));
  }
}

}  // namespace
