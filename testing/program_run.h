// The one launcher of the end-to-end tests: starts a program (the built one by default) with
// the standard input, folder, environment, user and terminal a test asks for, catches its
// standard output and error, sends it signals by its pid, and waits for events (a text in its
// output, its end, a file) up to a deadline. A deadline is a ceiling, never a pause: every
// wait returns as soon as its event has happened.
//
//   vx::Launch launch;
//   launch.directory = dir;
//   launch.input = "CALLS.LOG\rREPORT.TXT\r";   // on a pipe, closed after the bytes
//   vx::Run run(launch);
//   ASSERT_TRUE(run.wait_for_exit());            // reads the output to its end meanwhile
//   EXPECT_TRUE(run.exited_zero());
//   EXPECT_NE(run.output().find("Bytes free"), std::string::npos);
//
// With keep_input_open the test answers as it goes: run.wait_for_output("Filename to Write: ")
// then run.send("REPORT.TXT\r"). Output is read only inside the waits, so a test that waits
// for something else (wait_until, wait_until_blocked) leaves the output pipe to fill up.
// Another program runs by its path: launch.program = vx::find_program("unshare"). A run
// that needs nothing on the way is one call: vx::run(launch, "REPORT.TXT") gives its Outcome
// (status, screen, errors, report). The launcher is built once, in program_run.cc; the
// system headers below stay here for the tests, which use them with a Run (signals, wait
// statuses, limits, system call numbers).
#ifndef VELDORAX_TESTING_PROGRAM_RUN_H_
#define VELDORAX_TESTING_PROGRAM_RUN_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/file_bytes.h"

namespace vx {

// The ceiling of every wait unless a test gives its own: long enough for a sanitizer build on
// a loaded two-core machine.
inline constexpr std::chrono::milliseconds kDeadline{60000};

// The path of the built program, which a Launch starts unless it names another.
std::string built_program();

// How a program is started. Every field has the plain default: the built program, no
// arguments, the test's own folder and environment, standard input an empty pipe, standard
// output and error pipes that the Run reads.
struct Launch {
  std::string program = built_program();
  std::vector<std::string> arguments;  // after the program's name
  std::filesystem::path directory;     // its working folder; empty: the test's own
  // Changes to the test's environment: "NAME=value" sets, "NAME" alone removes. On a terminal
  // (below) TERM is xterm unless they name it, whatever the test's own TERM is (unset or dumb
  // under CI): the program draws its screen only on a terminal that addresses the cursor.
  std::vector<std::string> environment;

  // Standard input: the bytes of `input` on a pipe, closed after them unless keep_input_open
  // (then send() and close_input() go on); or the file `input_file` (/dev/null, a FIFO, ...);
  // or closed.
  std::string input;
  bool keep_input_open = false;
  std::filesystem::path input_file;
  bool input_closed = false;

  // Standard output: a pipe the Run reads; or `output_file`, opened as the shell's `>` does;
  // or a pipe whose reader has gone; or closed.
  std::filesystem::path output_file;
  bool output_reader_gone = false;
  bool output_closed = false;

  // Standard error: a pipe the Run reads; or `error_file` as above; or standard output's.
  std::filesystem::path error_file;
  bool errors_to_output = false;
  // output_file and error_file opened as the shell's `>>` does: kept, and written at the end.
  bool append_to_files = false;

  // Run as this user id (and the same group id, no other groups): needs root.
  std::optional<unsigned> user;
  // A session of its own, without a controlling terminal (cron, a service).
  bool new_session = false;
  // Resource limits (RLIMIT_FSIZE, RLIMIT_CORE, ...), soft and hard alike.
  std::vector<std::pair<int, rlim_t>> limits;
  // Signals ignored at the start, as nohup or a shell's background job leaves them.
  std::vector<int> ignored_signals;

  // On a new pseudo-terminal of this size as its controlling terminal and its three standard
  // streams (the stream settings above are then unused; send() types on the terminal).
  struct TerminalSize {
    unsigned short rows = 25;
    unsigned short columns = 80;
  };
  std::optional<TerminalSize> terminal;
  // With a terminal, the standard streams (0, 1, 2) put on it; the others follow the settings
  // above, except that standard output off the terminal is output_file or closed, never a
  // pipe: output() is what the terminal got.
  std::vector<int> terminal_streams{0, 1, 2};
};

// What a test gets from a Launch run to its end (run() below).
struct Outcome {
  int wait_status = -1;  // as waitpid gives it; -1 when it had to be killed at the deadline
  int exit_status = -1;  // its exit status; -1 when it did not exit (a signal, the deadline)
  // Standard output: the bytes of output_file when it went there, else what the Run read (on
  // a terminal: everything the terminal got). Standard error: error_file's, else the pipe's.
  std::string screen;
  std::string errors;
  // The report file that run() was given, read after the end; report_exists when it was there.
  std::string report;
  bool report_exists = false;

  bool ended() const { return wait_status >= 0; }
  bool exited_zero() const { return exit_status == 0; }
  int killed_by() const { return ended() && WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }
};

class Run;

// Starts the launch, lets `while_running` act on it (wait for a moment, send a signal, ...),
// then reads its output to the end and waits for it (a failure after `deadline`). A relative
// `report` is a file in the launch's folder.
Outcome run(const Launch& launch, const std::filesystem::path& report = {},
            const std::function<void(Run&)>& while_running = {},
            std::chrono::milliseconds deadline = kDeadline);

// The system call a process sleeps in (SYS_read, SYS_openat, ...), -1 while it runs, or
// kUnknownCall when the kernel does not tell.
inline constexpr long kUnknownCall = -2;
long waiting_system_call(pid_t pid);

// The state letter of a process (R, S, Z, ...), or 0 once it is gone.
char process_state(pid_t pid);

// Checks the condition until it holds, at most `deadline`; whether it came to hold.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = kDeadline);

// Waits until the file exists; until it holds `text` (anywhere in it) when that is given.
bool wait_for_file(const std::filesystem::path& path, std::string_view text = {},
                   std::chrono::milliseconds deadline = kDeadline);

// A new empty folder under the temporary directory, named "vx" and six more letters (a name
// that DOS's 8.3 form keeps as it is); empty when none could be made.
std::filesystem::path make_temp_folder();

// Waits until the file holds something (a file written whole, or whose first write is all
// of it); its bytes, or "" when the deadline passes.
std::string wait_for_contents(const std::filesystem::path& path,
                              std::chrono::milliseconds deadline = kDeadline);

// Waits until the process sleeps in the system call `call` (one of the `calls`), seen so on
// ten looks in a row; where the kernel does not tell the call, until it sleeps at all.
bool wait_until_blocked(pid_t pid, std::vector<long> calls,
                        std::chrono::milliseconds deadline = kDeadline);

// The system calls a program sleeps in while it waits for input with a time-out.
std::vector<long> polling_calls();

// The path of the program `name` in the folders of PATH, as a shell finds it, for a Launch's
// `program`; "" when there is none.
std::string find_program(std::string_view name);

// A program started from a Launch. The destructor kills (SIGKILL) and reaps a child that is
// still running, so a failed test never leaves one behind.
class Run {
 public:
  explicit Run(const Launch& launch) { start(launch); }
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes to standard input (or types on the terminal); false when it is closed.
  bool send(std::string_view bytes);
  // Ends standard input (a pipe); nothing on a terminal.
  void close_input();

  // Sends the signal to the child, by its pid; false once it has been reaped.
  bool signal(int number) { return pid_ > 0 && !ended_ && ::kill(pid_, number) == 0; }

  // Reads the output until it holds `text` at or after `from`; false when the deadline passes
  // or the output ends without it.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds deadline = kDeadline,
                       std::size_t from = 0);

  // Reads the output to its end and waits for the child to end. When the deadline passes the
  // child is killed, the test fails ("did not end") and the result is false.
  bool wait_for_exit(std::chrono::milliseconds deadline = kDeadline);

  // What it wrote on standard output (on the terminal: everything the terminal got) and on
  // standard error, so far.
  const std::string& output() const { return output_text_; }
  const std::string& errors() const { return error_text_; }

  // The wait status once ended (-1 when it had to be killed), and its readings.
  int wait_status() const { return status_; }
  bool ended() const { return ended_; }
  int exit_code() const { return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  bool exited_zero() const { return exit_code() == 0; }
  int killed_by() const { return status_ >= 0 && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

  // On a terminal, after the end: the terminal's settings are as they were before the start.
  bool terminal_settings_kept() const {
    return !settings_before_.empty() && settings_before_ == settings_after_;
  }

 private:
  // Opens the pseudo-terminal, forks, and in the child sets up the streams, limits, folder
  // and user, then runs the program (program_run.cc, in named steps).
  void start(const Launch& launch);
  // Reaps the child if it has ended (waiting for it when `block`).
  void reap(bool block);
  // Reads what has come on the output and error, waiting until `end` for something; false
  // when nothing came.
  bool read_some(std::chrono::steady_clock::time_point end);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int slave_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::string output_text_;
  std::string error_text_;
  std::string settings_before_;
  std::string settings_after_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_PROGRAM_RUN_H_
