// Faults met by the built program: the disk filling up while the report is written, report
// and log names in folders that do not exist or naming a folder, standard output a pipe that
// nobody reads, and the ending signals while the program writes and while it waits at a
// prompt, with redirected streams and on a real terminal (tmux). Each run must end as a user
// expects: the failure report and exit status 0, or death by the signal with every file
// closed, the report keeping a prefix of what it would have held and the terminal as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "tests/expected_report.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool starts_with(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

void pause_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

struct Outcome {
  int wait_status = -1;
  std::string screen;
  bool exited_zero() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }
};

// How a run is set up and what happens to it on the way.
struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool stdout_closed_pipe = false;   // standard output a pipe whose reader has gone
  std::string stdout_path;           // standard output this file instead of a pipe
  bool stdout_closed = false;        // the program starts with descriptor 1 closed
  bool keep_input_open = false;      // standard input stays open after the answers
  bool stop_reading_output = false;  // the screen pipe is not read until the signal
  bool new_session = false;          // no controlling terminal, as under cron or a service
  int signal = 0;                    // sent once `signal_when` holds
  std::function<bool()> signal_when;
};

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
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string file(const std::string& name) { return read_file(dir_ / name); }

  // Runs the program in the directory with `input` on a pipe as standard input and
  // standard output on a pipe that is read to its end (unless the options say otherwise).
  Outcome run(const std::string& input, const RunOptions& options = {}) {
    Outcome result;
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 2);
      for (const int fd : {in[0], in[1], out[0], out[1], null_fd}) ::close(fd);
      if (!options.stdout_path.empty()) {
        const int fd = ::open(options.stdout_path.c_str(), O_WRONLY);
        if (fd < 0) ::_exit(126);
        ::dup2(fd, 1);
        ::close(fd);
      }
      if (options.stdout_closed) ::close(1);
      if (options.new_session) {
        ::setsid();
        const rlimit no_core{0, 0};  // SIGQUIT dumps no core here
        ::setrlimit(RLIMIT_CORE, &no_core);
      }
      if (options.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::execl(VELDORAX_PROGRAM, "veldorax", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (options.stdout_closed_pipe) {
      ::close(out[0]);
      out[0] = -1;
    }
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (!options.keep_input_open) {
      ::close(in[1]);
      in[1] = -1;
    }
    bool signalled = options.signal == 0;
    int status = 0;
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (!signalled && options.signal_when()) {
        ::kill(pid, options.signal);
        signalled = true;
      }
      if (out[0] >= 0 && (signalled || !options.stop_reading_output)) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
          char buffer[65536];
          const ssize_t n = ::read(out[0], buffer, sizeof buffer);
          if (n > 0) {
            result.screen.append(buffer, static_cast<std::size_t>(n));
            continue;
          }
          ::close(out[0]);
          out[0] = -1;
        }
      } else {
        pause_ms(5);
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        break;
      }
    }
    if (out[0] >= 0) {
      char buffer[65536];
      for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        result.screen.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(out[0]);
    }
    if (in[1] >= 0) ::close(in[1]);
    result.wait_status = status;
    return result;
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
    RunOptions options;
    options.file_size_limit = limit;
    fs::remove(dir_ / "REPORT.TXT");
    const Outcome r = run("LOG.TXT\rREPORT.TXT\r", options);
    expect_failure(r, "Disk full");
    const std::string report = file("REPORT.TXT");
    EXPECT_EQ(report.size(), limit);
    EXPECT_EQ(report, whole.substr(0, report.size()));
  }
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
  RunOptions options;
  options.stdout_closed_pipe = true;
  const Outcome r = run("LOG.TXT\rREPORT.TXT\r", options);
  EXPECT_TRUE(r.exited_zero()) << r.wait_status;
  EXPECT_EQ(file("REPORT.TXT"), whole);
}

// Standard output that takes nothing (a full disk) or that is closed at the start: the screen
// is lost, the run is not, and the report cannot land on descriptor 1.
TEST_F(FaultRun, StandardOutputThatTakesNothingOrIsClosed) {
  const std::string whole = whole_report(repeated(kCall, 50));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "/dev/full");
    RunOptions options;
    if (closed) {
      options.stdout_closed = true;
    } else {
      options.stdout_path = "/dev/full";
    }
    fs::remove(dir_ / "REPORT.TXT");
    const Outcome r = run("LOG.TXT\rREPORT.TXT\r", options);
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
      RunOptions options;
      options.keep_input_open = true;
      options.signal = signal;
      const auto start = steady_clock::now();
      options.signal_when = [&] { return steady_clock::now() - start > milliseconds(300); };
      const Outcome r = run(log ? "FIFO\rREPORT.TXT\r" : "LOG.TXT\rFIFO\r", options);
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
    RunOptions options;
    options.keep_input_open = true;
    options.signal = signal;
    const auto start = steady_clock::now();
    options.signal_when = [&] { return steady_clock::now() - start > milliseconds(300); };
    const Outcome r = run("C:\\DEV\\ZERO\rREPORT.TXT\r", options);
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
    RunOptions writing;
    writing.stop_reading_output = true;
    writing.signal = signal;
    const fs::path report_path = dir_ / "REPORT.TXT";
    // Once the report stops growing the program is blocked on the full screen pipe.
    std::uintmax_t last = 0;
    int still = 0;
    writing.signal_when = [&] {
      std::error_code e;
      const std::uintmax_t size = fs::file_size(report_path, e);
      if (e || size <= kHead.size()) return false;
      still = size == last ? still + 1 : 0;
      last = size;
      return still >= 20;
    };
    Outcome r = run("LOG.TXT\rREPORT.TXT\r", writing);
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WTERMSIG(r.wait_status), signal);
    const std::string report = file("REPORT.TXT");
    EXPECT_GT(report.size(), kHead.size());
    EXPECT_LT(report.size(), whole.size());
    EXPECT_EQ(report, whole.substr(0, report.size()));
    EXPECT_EQ(report.compare(report.size() - 2, 2, "\r\n"), 0) << "cut inside a line";
    EXPECT_EQ(r.screen.find(" in module VELDORAX"), std::string::npos);

    fs::remove(report_path);
    RunOptions prompt;
    prompt.keep_input_open = true;
    prompt.signal = signal;
    const auto start = steady_clock::now();
    prompt.signal_when = [&] { return steady_clock::now() - start > milliseconds(300); };
    r = run("LOG.TXT\r", prompt);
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
    RunOptions writing;
    writing.new_session = true;
    writing.stop_reading_output = true;
    writing.signal = signal;
    // Once the report stops growing the program is blocked on the full screen pipe.
    std::uintmax_t last = 0;
    int still = 0;
    writing.signal_when = [&] {
      std::error_code e;
      const std::uintmax_t size = fs::file_size(report_path, e);
      if (e || size <= kHead.size()) return false;
      still = size == last ? still + 1 : 0;
      last = size;
      return still >= 20;
    };
    const Outcome r = run("LOG.TXT\rREPORT.TXT\r", writing);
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
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    FaultRun::SetUp();
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    std::ofstream(dir_ / "run.sh") << "stty -g >before\n"
                                   << "sh -c 'echo $$ >pid; exec " << VELDORAX_PROGRAM << "'\n"
                                   << "echo $? >rc.tmp\n"
                                   << "stty -g >after\n"
                                   << "mv rc.tmp rc\n"
                                   << "exec sleep 60\n";
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
    FaultRun::TearDown();
  }

  int tmux(const std::string& arguments) {
    return std::system(("env -u TMUX LANG=C.UTF-8 tmux -L " + socket_ + " -f " +
                        (dir_ / "tmux.conf").string() + " " + arguments + " >/dev/null 2>&1")
                           .c_str());
  }
  bool start() {
    for (const char* f : {"pid", "rc", "before", "after"}) fs::remove(dir_ / f);
    // A server of its own for every run, so that one that is still going away is never met.
    static int count = 0;
    if (!socket_.empty()) tmux("kill-server");
    socket_ = "vx-faults-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    return tmux("new-session -d -x 80 -y 25 -s t -c " + dir_.string() + " 'sh run.sh'") == 0;
  }
  void type(const std::string& literal) { tmux("send-keys -t t -l '" + literal + "'"); }
  void enter() { tmux("send-keys -t t Enter"); }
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

  // Waits for the text of a file of the wrapper; empty on time-out.
  std::string wait_for_file(const std::string& name) {
    for (int i = 0; i < 300; ++i) {
      const std::string s = file(name);
      if (!s.empty()) return s;
      pause_ms(20);
    }
    return "";
  }
  // Waits until the pane shows the text.
  bool wait_for_screen(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      std::string shown;
      if (std::FILE* p = ::popen(("tmux -L " + socket_ + " capture-pane -p -t t").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
          shown.append(chunk, n);
        ::pclose(p);
      }
      if (shown.find(text) != std::string::npos) return true;
      pause_ms(20);
    }
    return false;
  }
  // True once the process is gone or a zombie, within a few seconds.
  static bool ends_soon(int pid) {
    for (int i = 0; i < 250; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t paren = text.rfind(')');
      if (text.empty() || (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0)) {
        return true;
      }
      pause_ms(20);
    }
    return false;
  }
  void expect_ended_by(int signal) {
    EXPECT_EQ(std::atoi(wait_for_file("rc").c_str()), 128 + signal);
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("after"), file("before")) << "the terminal's settings were not restored";
  }

  std::string socket_;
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
      pause_ms(100);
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
    for (int i = 0; i < 2000 && report_size() < 4096; ++i) pause_ms(2);
    ASSERT_TRUE(file("rc").empty()) << "the run ended before the signal";
    const int pid = std::atoi(wait_for_file("pid").c_str());
    ASSERT_GT(pid, 0);
    if (signal != 0) {
      ASSERT_EQ(::kill(pid, signal), 0);
      expect_ended_by(signal);
    } else {
      tmux("kill-server");  // the wrapper goes with the terminal: no status, no settings
      EXPECT_TRUE(ends_soon(pid));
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
