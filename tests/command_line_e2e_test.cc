// The built program's command line: the one argument --help or --version is answered on a
// real terminal (a pseudo-terminal) without a byte of drawing and with the terminal's
// settings as they were; any other arguments are ignored and the dialogue starts. The
// version the program prints is the one the Debian package carries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using std::chrono::steady_clock;

struct TerminalRun {
  int exit_status = -1;  // -1 when the program had to be stopped
  std::string output;    // standard output and standard error as the terminal got them
  bool settings_kept = false;
};

// Runs the program with `arguments` as the session leader of a new pseudo-terminal that is
// its standard input, output and error. The program is killed once its output holds
// `stop_at` (when that is not empty), or when it is still running after five seconds.
TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                            const std::string& stop_at = "") {
  TerminalRun result;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  const std::string slave_name = ::ptsname(master);
  termios before{};
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ::tcgetattr(slave, &before);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("veldorax"));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int tty = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) ::_exit(126);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
    ::close(master);
    ::execv(VELDORAX_PROGRAM, argv.data());
    ::_exit(127);
  }

  // Read until the program has exited and nothing more is waiting on the terminal.
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  int wait_status = 0;
  bool exited = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (stop_at.empty() || result.output.find(stop_at) == std::string::npos) continue;
      }
    }
    if (exited) break;
    if (::waitpid(pid, &wait_status, WNOHANG) == pid) {
      exited = true;
      continue;  // one more pass for what it wrote last
    }
    const bool stop = !stop_at.empty() && result.output.find(stop_at) != std::string::npos;
    if (stop || steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      break;
    }
  }
  if (exited && WIFEXITED(wait_status)) result.exit_status = WEXITSTATUS(wait_status);

  termios after{};
  ::tcgetattr(slave, &after);
  result.settings_kept = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                         before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                         std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  ::close(slave);
  ::close(master);
  return result;
}

// The terminal turns each LF into CR LF; the program's own text has LF alone.
std::string as_written(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

TEST(CommandLine, HelpAndVersionPrintAndExitWithTheTerminalUntouched) {
  const TerminalRun version = run_on_terminal({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(as_written(version.output), "veldorax " VELDORAX_PROJECT_VERSION "\n");
  EXPECT_TRUE(version.settings_kept);

  const TerminalRun help = run_on_terminal({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.settings_kept);
  const std::string text = as_written(help.output);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Usage: veldorax", 0), 0u) << text;
  for (const char* part : {"Filename to  Read:", "Filename to Write:", "man veldorax"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(CommandLine, OtherArgumentsAreIgnoredAndTheDialogueStarts) {
  const std::vector<std::vector<std::string>> cases = {
      {"foo"}, {"-h"}, {"--help", "--version"}, {"--version", "x"}};
  for (const auto& arguments : cases) {
    // The screen is drawn cell by cell, so only a word of the prompt is looked for.
    const TerminalRun r = run_on_terminal(arguments, "Filename");
    EXPECT_EQ(r.exit_status, -1) << arguments[0] << ": the program ended by itself";
    EXPECT_NE(r.output.find('\x1b'), std::string::npos) << arguments[0];
    EXPECT_NE(r.output.find("Filename"), std::string::npos) << arguments[0];
  }
}

TEST(CommandLine, TheDebianChangelogCarriesTheProgramsVersion) {
  std::ifstream changelog(VELDORAX_SOURCE_DIR "/debian/changelog");
  std::string first;
  ASSERT_TRUE(std::getline(changelog, first));
  EXPECT_EQ(first.rfind("veldorax (" VELDORAX_PROJECT_VERSION ") ", 0), 0u) << first;
}

}  // namespace
