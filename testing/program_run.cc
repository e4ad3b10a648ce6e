// The launcher of program_run.h. Everything the child needs is made before the fork (other
// threads may fork at once), so after the fork the child calls nothing but system calls until
// it runs the program; each step below is one part of that start.
#include "testing/program_run.h"

namespace vx {
namespace {

// Changes the environment of the test as the launch asks: "NAME=value" sets, "NAME" removes.
// On a terminal TERM is xterm unless the launch names it, whatever the test's own TERM is
// (unset or dumb under CI): the program draws its screen only on a terminal that addresses
// the cursor.
std::vector<std::string> environment_for(const Launch& launch) {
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
  return env;
}

// The null-ended array of pointers that execve takes, into `strings`.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The parts of the terminal's settings that a program may change.
std::string settings_of(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return "";
  std::string s;
  for (const tcflag_t flag : {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}) {
    s.append(reinterpret_cast<const char*>(&flag), sizeof flag);
  }
  s.append(reinterpret_cast<const char*>(t.c_cc), sizeof t.c_cc);
  return s;
}

void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// The child's side of the start, made in the parent: what goes where, in plain strings.
struct ChildPlan {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string directory;
  std::string input_file;
  std::string output_file;
  std::string error_file;
  std::string terminal_name;  // the pseudo-terminal's other side; "" without one
  int file_mode = 0;          // how output_file and error_file are opened
  bool on_terminal[3] = {false, false, false};
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

ChildPlan plan_for(const Launch& launch) {
  ChildPlan plan;
  plan.environment = environment_for(launch);
  plan.envp = pointers_to(plan.environment);
  plan.arguments = {launch.program};
  plan.arguments.insert(plan.arguments.end(), launch.arguments.begin(), launch.arguments.end());
  plan.argv = pointers_to(plan.arguments);
  plan.directory = launch.directory.string();
  plan.input_file = launch.input_file.string();
  plan.output_file = launch.output_file.string();
  plan.error_file = launch.error_file.string();
  plan.file_mode = O_WRONLY | O_CREAT | (launch.append_to_files ? O_APPEND : O_TRUNC);
  for (int stream = 0; stream < 3; ++stream) {
    plan.on_terminal[stream] =
        launch.terminal && std::find(launch.terminal_streams.begin(), launch.terminal_streams.end(),
                                     stream) != launch.terminal_streams.end();
  }
  return plan;
}

// The pipes of the streams that go to the Run: standard input unless it is a file, closed or
// on the terminal; standard output without a terminal unless it is a file or closed; standard
// error unless it is a file, standard output's or on the terminal.
bool make_pipes(const Launch& launch, ChildPlan* plan) {
  const bool input_pipe =
      !plan->on_terminal[0] && launch.input_file.empty() && !launch.input_closed;
  const bool output_pipe = !launch.terminal && launch.output_file.empty() && !launch.output_closed;
  const bool error_pipe =
      !plan->on_terminal[2] && launch.error_file.empty() && !launch.errors_to_output;
  if ((input_pipe && ::pipe2(plan->in, O_CLOEXEC) != 0) ||
      (output_pipe && ::pipe2(plan->out, O_CLOEXEC) != 0) ||
      (error_pipe && ::pipe2(plan->err, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    for (int* fd :
         {&plan->in[0], &plan->in[1], &plan->out[0], &plan->out[1], &plan->err[0], &plan->err[1]}) {
      close_fd(fd);
    }
    return false;
  }
  return true;
}

// In the child, from here on: system calls only.

// The signals as a shell starts a program: none blocked, SIGPIPE by default, and only those
// the launch ignores ignored, whatever the test itself was started with (a background job of
// a script ignores SIGINT and SIGQUIT, nohup SIGHUP).
void reset_signals(const Launch& launch) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  for (const int s : {SIGINT, SIGQUIT, SIGHUP}) ::signal(s, SIG_DFL);
  for (const int s : launch.ignored_signals) ::signal(s, SIG_IGN);
}

// A session of its own; with a terminal, that terminal as its controlling one, on the
// streams the launch puts on it.
void enter_session(const Launch& launch, const ChildPlan& plan) {
  if (launch.terminal) {
    ::setsid();
    const int tty = ::open(plan.terminal_name.c_str(), O_RDWR);  // the controlling terminal
    if (tty < 0) ::_exit(126);
    for (const int fd : launch.terminal_streams) ::dup2(tty, fd);
    if (tty > 2) ::close(tty);
  } else if (launch.new_session) {
    ::setsid();
  }
}

// Puts `fd` on the standard stream `to`, kept open across the exec.
void put(int fd, int to) {
  if (fd < 0) ::_exit(126);
  if (fd != to) {
    ::dup2(fd, to);
  } else {
    ::fcntl(fd, F_SETFD, 0);
  }
}

// The standard streams off the terminal: a pipe, a file, standard output's, or closed.
void put_standard_streams(const Launch& launch, const ChildPlan& plan) {
  if (!plan.on_terminal[0]) {
    if (plan.in[0] >= 0) put(plan.in[0], 0);
    if (!plan.input_file.empty()) put(::open(plan.input_file.c_str(), O_RDONLY), 0);
  }
  if (!plan.on_terminal[1]) {
    if (plan.out[1] >= 0) put(plan.out[1], 1);
    if (!plan.output_file.empty()) put(::open(plan.output_file.c_str(), plan.file_mode, 0666), 1);
  }
  if (!plan.on_terminal[2]) {
    if (plan.err[1] >= 0) put(plan.err[1], 2);
    if (!plan.error_file.empty()) put(::open(plan.error_file.c_str(), plan.file_mode, 0666), 2);
    if (launch.errors_to_output) ::dup2(1, 2);
  }
  if (!plan.on_terminal[0] && launch.input_closed) ::close(0);
  if (!plan.on_terminal[1] && launch.output_closed) ::close(1);
}

void set_limits(const Launch& launch) {
  for (const auto& [resource, value] : launch.limits) {
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
  }
}

void enter_folder(const ChildPlan& plan) {
  if (!plan.directory.empty() && ::chdir(plan.directory.c_str()) != 0) ::_exit(126);
}

// The user id and the same group id, no other groups. The system calls themselves: the
// library's wrappers would talk to threads that the child does not have.
void become_user(const Launch& launch) {
  if (!launch.user) return;
  const unsigned id = *launch.user;
  if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0 ||
      ::syscall(SYS_setresuid, id, id, id) != 0) {
    ::_exit(126);
  }
}

[[noreturn]] void run_child(const Launch& launch, const ChildPlan& plan) {
  reset_signals(launch);
  enter_session(launch, plan);
  put_standard_streams(launch, plan);
  set_limits(launch);
  enter_folder(plan);
  become_user(launch);
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  ::_exit(127);
}

// Waits until the child ends, at most until `end`: on its pidfd, which turns readable at its
// end; in short sleeps where the kernel has none.
void wait_for_end(pid_t pid, std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  const int pidfd = -1;
  (void)pid;
#endif
  if (pidfd < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  pollfd ended{pidfd, POLLIN, 0};
  ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
  ::close(pidfd);
}

}  // namespace

std::string built_program() {
#ifdef VELDORAX_PROGRAM
  return VELDORAX_PROGRAM;
#else
  return "";
#endif
}

void Run::start(const Launch& launch) {
  // A child that ends before it has read all of its input must not end the test with it.
  static const bool pipes_quiet = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)pipes_quiet;
  ChildPlan plan = plan_for(launch);
  if (launch.terminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      if (master >= 0) ::close(master);
      return;
    }
    plan.terminal_name = ::ptsname(master);
    // Held open to read the settings after the end; closed then, so that the output ends.
    slave_ = ::open(plan.terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const winsize size{launch.terminal->rows, launch.terminal->columns, 0, 0};
    ::ioctl(slave_, TIOCSWINSZ, &size);
    settings_before_ = settings_of(slave_);
    output_ = master;
  }
  if (!make_pipes(launch, &plan)) return;

  pid_ = ::fork();
  if (pid_ == 0) run_child(launch, plan);
  if (pid_ < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
  for (const int fd : {plan.in[0], plan.out[1], plan.err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  input_ = plan.on_terminal[0] ? output_ : plan.in[1];
  errors_ = plan.err[0];
  if (!launch.terminal) {
    output_ = plan.out[0];
    if (launch.output_reader_gone) close_fd(&output_);
  }
  if (!launch.input.empty()) send(launch.input);
  if (!launch.keep_input_open && !plan.on_terminal[0]) close_input();
}

Run::~Run() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_input();
  for (int* fd : {&output_, &errors_, &slave_}) close_fd(fd);
}

bool Run::send(std::string_view bytes) {
  if (input_ < 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Run::close_input() {
  if (input_ >= 0 && input_ != output_) ::close(input_);
  input_ = -1;
}

bool Run::wait_for_output(std::string_view text, std::chrono::milliseconds deadline,
                          std::size_t from) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (output_text_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!read_some(end) && output_ < 0 && errors_ < 0) return false;
  }
  return true;
}

bool Run::wait_for_exit(std::chrono::milliseconds deadline) {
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
    } else if (!ended_) {
      wait_for_end(pid_,
                   std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
  }
  return true;
}

void Run::reap(bool block) {
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return;
  ended_ = true;
  status_ = status;
  if (slave_ >= 0) {
    settings_after_ = settings_of(slave_);
    close_fd(&slave_);  // the terminal's output ends once its other side is all closed
  }
}

bool Run::read_some(std::chrono::steady_clock::time_point end) {
  pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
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

Outcome run(const Launch& launch, const std::filesystem::path& report,
            const std::function<void(Run&)>& while_running, std::chrono::milliseconds deadline) {
  Run running(launch);
  if (while_running) while_running(running);
  running.wait_for_exit(deadline);
  Outcome outcome;
  outcome.wait_status = running.wait_status();
  outcome.exit_status = running.exit_code();
  // A stream that went to a regular file is that file's bytes; one that went to a device
  // (/dev/full, /dev/null) or a FIFO is what the Run read: nothing.
  const auto in_file = [&](const std::filesystem::path& file, int stream) {
    std::error_code error;
    return !file.empty() && std::filesystem::is_regular_file(file, error) &&
           !(launch.terminal &&
             std::find(launch.terminal_streams.begin(), launch.terminal_streams.end(), stream) !=
                 launch.terminal_streams.end());
  };
  outcome.screen =
      in_file(launch.output_file, 1) ? read_file(launch.output_file) : running.output();
  outcome.errors = in_file(launch.error_file, 2) ? read_file(launch.error_file) : running.errors();
  if (!report.empty()) {
    const std::filesystem::path path = launch.directory / report;
    std::error_code error;
    outcome.report_exists = std::filesystem::exists(path, error);
    if (std::filesystem::is_regular_file(path, error)) outcome.report = read_file(path);
  }
  return outcome;
}

long waiting_system_call(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return kUnknownCall;
  if (first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t paren = text.rfind(") ");
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool wait_for_file(const std::filesystem::path& path, std::string_view text,
                   std::chrono::milliseconds deadline) {
  return wait_until(
      [&] {
        std::error_code e;
        if (!std::filesystem::exists(path, e)) return false;
        return text.empty() || read_file(path).find(text) != std::string::npos;
      },
      deadline);
}

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vxXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string wait_for_contents(const std::filesystem::path& path,
                              std::chrono::milliseconds deadline) {
  std::string bytes;
  wait_until([&] { return !(bytes = read_file(path)).empty(); }, deadline);
  return bytes;
}

bool wait_until_blocked(pid_t pid, std::vector<long> calls, std::chrono::milliseconds deadline) {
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

std::vector<long> polling_calls() {
  return {
#ifdef SYS_poll
      SYS_poll,
#endif
      SYS_ppoll, SYS_pselect6};
}

std::string find_program(std::string_view name) {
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

}  // namespace vx
