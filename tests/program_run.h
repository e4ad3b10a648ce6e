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
// Another program runs by its path: launch.program = vx::find_program("unshare").
#ifndef VELDORAX_TESTS_PROGRAM_RUN_H_
#define VELDORAX_TESTS_PROGRAM_RUN_H_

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

#include "console_layer/testing/file_bytes.h"

extern char** environ;

namespace vx {

// The ceiling of every wait unless a test gives its own: long enough for a sanitizer build on
// a loaded two-core machine.
inline constexpr std::chrono::milliseconds kDeadline{60000};

// How a program is started. Every field has the plain default: the built program, no
// arguments, the test's own folder and environment, standard input an empty pipe, standard
// output and error pipes that the Run reads.
struct Launch {
#ifdef VELDORAX_PROGRAM
  std::string program = VELDORAX_PROGRAM;
#else
  std::string program;
#endif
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

// The system call a process sleeps in (SYS_read, SYS_openat, ...), -1 while it runs, or
// kUnknownCall when the kernel does not tell.
inline constexpr long kUnknownCall = -2;
inline long waiting_system_call(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return kUnknownCall;
  if (first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

// The state letter of a process (R, S, Z, ...), or 0 once it is gone.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t paren = text.rfind(") ");
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

// Checks the condition until it holds, at most `deadline`; whether it came to hold.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = kDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until the file exists; until it holds `text` (anywhere in it) when that is given.
inline bool wait_for_file(const std::filesystem::path& path, std::string_view text = {},
                          std::chrono::milliseconds deadline = kDeadline) {
  return wait_until(
      [&] {
        std::error_code e;
        if (!std::filesystem::exists(path, e)) return false;
        return text.empty() || read_file(path).find(text) != std::string::npos;
      },
      deadline);
}

// A new empty folder under the temporary directory, named "vx" and six more letters (a name
// that DOS's 8.3 form keeps as it is); empty when none could be made.
inline std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vxXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Waits until the file holds something (a file written whole, or whose first write is all
// of it); its bytes, or "" when the deadline passes.
inline std::string wait_for_contents(const std::filesystem::path& path,
                                     std::chrono::milliseconds deadline = kDeadline) {
  std::string bytes;
  wait_until([&] { return !(bytes = read_file(path)).empty(); }, deadline);
  return bytes;
}

// Waits until the process sleeps in the system call `call` (one of the `calls`), seen so on
// ten looks in a row; where the kernel does not tell the call, until it sleeps at all.
inline bool wait_until_blocked(pid_t pid, std::vector<long> calls,
                               std::chrono::milliseconds deadline = kDeadline) {
  int seen = 0;
  return wait_until(
      [&] {
        const long call = waiting_system_call(pid);
        bool blocked = false;
        if (call == kUnknownCall) {
          blocked = process_state(pid) == 'S';
        } else {
          for (const long c : calls) blocked = blocked || call == c;
        }
        seen = blocked ? seen + 1 : 0;
        return seen >= 10;
      },
      deadline);
}

// The system calls a program sleeps in while it waits for input with a time-out.
inline std::vector<long> polling_calls() {
  return {
#ifdef SYS_poll
      SYS_poll,
#endif
      SYS_ppoll, SYS_pselect6};
}

// The path of the program `name` in the folders of PATH, as a shell finds it, for a Launch's
// `program`; "" when there is none.
inline std::string find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : std::string(folder)) / std::string(name);
    std::error_code e;
    if (std::filesystem::is_regular_file(candidate, e) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

// A program started from a Launch. The destructor kills (SIGKILL) and reaps a child that is
// still running, so a failed test never leaves one behind.
class Run {
 public:
  explicit Run(const Launch& launch) { start(launch); }
  ~Run() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_input();
    for (int* fd : {&output_, &errors_, &slave_}) close_fd(fd);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes to standard input (or types on the terminal); false when it is closed.
  bool send(std::string_view bytes) {
    if (input_ < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Ends standard input (a pipe); nothing on a terminal.
  void close_input() {
    if (input_ >= 0 && input_ != output_) ::close(input_);
    input_ = -1;
  }

  // Sends the signal to the child, by its pid; false once it has been reaped.
  bool signal(int number) { return pid_ > 0 && !ended_ && ::kill(pid_, number) == 0; }

  // Reads the output until it holds `text` at or after `from`; false when the deadline passes
  // or the output ends without it.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds deadline = kDeadline,
                       std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (output_text_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!read_some(end) && output_ < 0 && errors_ < 0) return false;
    }
    return true;
  }

  // Reads the output to its end and waits for the child to end. When the deadline passes the
  // child is killed, the test fails ("did not end") and the result is false.
  bool wait_for_exit(std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ended_ || output_ >= 0 || errors_ >= 0) {
      if (!ended_) reap(false);
      if (std::chrono::steady_clock::now() > end) {
        if (!ended_) {
          ::kill(pid_, SIGKILL);
          reap(true);
          status_ = -1;
          ADD_FAILURE() << "the program did not end within " << deadline.count() << " ms";
          return false;
        }
        ADD_FAILURE() << "the program's output did not end within " << deadline.count() << " ms";
        return false;
      }
      if (output_ >= 0 || errors_ >= 0) {
        read_some(std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return true;
  }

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
  static void close_fd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // The parts of the terminal's settings that a program may change.
  static std::string settings_of(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return "";
    std::string s;
    for (const tcflag_t flag : {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}) {
      s.append(reinterpret_cast<const char*>(&flag), sizeof flag);
    }
    s.append(reinterpret_cast<const char*>(t.c_cc), sizeof t.c_cc);
    return s;
  }

  void start(const Launch& launch) {
    // A child that ends before it has read all of its input must not end the test with it.
    static const bool pipes_quiet = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipes_quiet;
    // Everything the child needs is made before the fork: other threads may fork at once, and
    // the child calls nothing but system calls until it runs the program.
    std::vector<std::string> changes = launch.environment;
    if (launch.terminal) {
      bool term_named = false;
      for (const std::string& c : changes)
        term_named = term_named || c.substr(0, c.find('=')) == "TERM";
      if (!term_named) changes.push_back("TERM=xterm");
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool changed = false;
      for (const std::string& c : changes) changed = changed || c.substr(0, c.find('=')) == name;
      if (!changed) env.push_back(entry);
    }
    for (const std::string& c : changes) {
      if (c.find('=') != std::string::npos) env.push_back(c);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{launch.program};
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string directory = launch.directory.string();
    const std::string input_file = launch.input_file.string();
    const std::string output_file = launch.output_file.string();
    const std::string error_file = launch.error_file.string();

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    std::string slave_name;
    if (launch.terminal) {
      const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        if (master >= 0) ::close(master);
        return;
      }
      slave_name = ::ptsname(master);
      // Held open to read the settings after the end; closed then, so that the output ends.
      slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      const winsize size{launch.terminal->rows, launch.terminal->columns, 0, 0};
      ::ioctl(slave_, TIOCSWINSZ, &size);
      settings_before_ = settings_of(slave_);
      output_ = master;
    }
    const auto on_terminal = [&](int stream) {
      return launch.terminal &&
             std::find(launch.terminal_streams.begin(), launch.terminal_streams.end(), stream) !=
                 launch.terminal_streams.end();
    };
    const bool input_on_terminal = on_terminal(0);
    const bool output_on_terminal = on_terminal(1);
    const bool errors_on_terminal = on_terminal(2);
    const bool input_pipe = !input_on_terminal && launch.input_file.empty() && !launch.input_closed;
    const bool output_pipe =
        !launch.terminal && launch.output_file.empty() && !launch.output_closed;
    const bool error_pipe =
        !errors_on_terminal && launch.error_file.empty() && !launch.errors_to_output;
    if ((input_pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (output_pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (error_pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
      ADD_FAILURE() << "no pipe: " << std::strerror(errno);
      return;
    }
    const int file_mode = O_WRONLY | O_CREAT | (launch.append_to_files ? O_APPEND : O_TRUNC);

    pid_ = ::fork();
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
      // Whatever the test itself was started with (a background job of a script ignores SIGINT
      // and SIGQUIT, nohup SIGHUP): only ignored_signals are ignored.
      for (const int s : {SIGINT, SIGQUIT, SIGHUP}) ::signal(s, SIG_DFL);
      for (const int s : launch.ignored_signals) ::signal(s, SIG_IGN);
      if (launch.terminal) {
        ::setsid();
        const int tty = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) ::_exit(126);
        for (const int fd : launch.terminal_streams) ::dup2(tty, fd);
        if (tty > 2) ::close(tty);
      } else if (launch.new_session) {
        ::setsid();
      }
      const auto put = [](int fd, int to) {
        if (fd < 0) ::_exit(126);
        if (fd != to) {
          ::dup2(fd, to);
        } else {
          ::fcntl(fd, F_SETFD, 0);
        }
      };
      if (!input_on_terminal) {
        if (in[0] >= 0) put(in[0], 0);
        if (!input_file.empty()) put(::open(input_file.c_str(), O_RDONLY), 0);
      }
      if (!output_on_terminal) {
        if (out[1] >= 0) put(out[1], 1);
        if (!output_file.empty()) put(::open(output_file.c_str(), file_mode, 0666), 1);
      }
      if (!errors_on_terminal) {
        if (err[1] >= 0) put(err[1], 2);
        if (!error_file.empty()) put(::open(error_file.c_str(), file_mode, 0666), 2);
        if (launch.errors_to_output) ::dup2(1, 2);
      }
      if (!input_on_terminal && launch.input_closed) ::close(0);
      if (!output_on_terminal && launch.output_closed) ::close(1);
      for (const auto& [resource, value] : launch.limits) {
        const rlimit limit{value, value};
        ::setrlimit(resource, &limit);
      }
      if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
      if (launch.user) {
        // The system calls themselves: the library's wrappers would talk to threads that the
        // child does not have.
        const unsigned id = *launch.user;
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, id, id, id) != 0 ||
            ::syscall(SYS_setresuid, id, id, id) != 0) {
          ::_exit(126);
        }
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    for (const int fd : {in[0], out[1], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    input_ = input_on_terminal ? output_ : in[1];
    errors_ = err[0];
    if (!launch.terminal) {
      output_ = out[0];
      if (launch.output_reader_gone) close_fd(&output_);
    }
    if (!launch.input.empty()) send(launch.input);
    if (!launch.keep_input_open && !input_on_terminal) close_input();
  }

  // Reaps the child if it has ended (waiting for it when `block`).
  void reap(bool block) {
    int status = 0;
    if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return;
    ended_ = true;
    status_ = status;
    if (slave_ >= 0) {
      settings_after_ = settings_of(slave_);
      close_fd(&slave_);  // the terminal's output ends once its other side is all closed
    }
  }

  // Reads what has come on the output and error, waiting until `end` for something; false
  // when nothing came.
  bool read_some(std::chrono::steady_clock::time_point end) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // A terminal's output never ends while the child runs; its end is seen after the reaping,
    // so a terminal is polled in short slices that reap an ended child soon.
    const int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, slave_ >= 0 ? 5 : 50));
    if (::poll(fds, 2, ms) <= 0) {
      if (!ended_ && pid_ > 0) reap(false);
      return false;
    }
    bool got = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      int* fd = i == 0 ? &output_ : &errors_;
      std::string* text = i == 0 ? &output_text_ : &error_text_;
      char buffer[65536];
      const ssize_t n = ::read(*fd, buffer, sizeof buffer);
      if (n > 0) {
        text->append(buffer, static_cast<std::size_t>(n));
        got = true;
      } else if (n == 0 || errno != EINTR) {
        if (*fd == input_) input_ = -1;
        close_fd(fd);
      }
    }
    return got;
  }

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

#endif  // VELDORAX_TESTS_PROGRAM_RUN_H_
