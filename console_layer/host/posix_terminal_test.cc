// The terminal of the host on a pseudo-terminal of the test's own: the drawing passes, written
// as far as the terminal takes them and kept for later otherwise, and the closing written after
// them reach the terminal whole and in order, and standard output itself never stops waiting;
// a keyboard that hung up waits a bounded time for its signal; raw mode counts the keys typed
// ahead of it.
#include "console_layer/host/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vx {
namespace {

// A new pseudo-terminal: its master side and its slave, neither of them the controlling
// terminal.
void open_pseudo_terminal(int* master, int* slave) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(*master, 0);
  ASSERT_EQ(::grantpt(*master), 0);
  ASSERT_EQ(::unlockpt(*master), 0);
  *slave = ::open(::ptsname(*master), O_RDWR | O_NOCTTY);
  ASSERT_GE(*slave, 0);
}

TEST(PosixTerminalTest, DrawingPassesThenTheClosingArriveWholeAndInOrder) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(&master, &slave));
  // The terminal's reader, slower than the writer at first, so that passes wait for it (a
  // thread of the test's own: the program has none).
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() < 200000) ::usleep(100);
    }
  });
  const int saved = ::dup(1);
  ::dup2(slave, 1);
  std::string sent;
  {
    PosixTerminal terminal;
    for (int i = 0; i < 200; ++i) {
      // No LF: the terminal's output processing would turn it into CR LF.
      std::string pass = "<pass " + std::to_string(i) + ">" +
                         std::string(static_cast<std::size_t>(i % 7) * 20000, 'a' + i % 26);
      sent += pass;
      terminal.write_drawing(std::move(pass));
      ASSERT_EQ(::fcntl(1, F_GETFL) & O_NONBLOCK, 0);
    }
    terminal.write_closing(1, "<closing>");
    sent += "<closing>";
  }
  ::dup2(saved, 1);
  ::close(saved);
  ::close(slave);  // the reader meets the end once every copy is closed
  reader.join();
  ::close(master);
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// Keys typed while the keyboard was still in its line mode are counted when raw mode is set: as
// many bytes as wait then (the Enters among them made LFs by the terminal), and only once. In
// the line mode itself the end-of-file key (Ctrl-D) ends the input at once: no hang-up is
// waited for.
TEST(PosixTerminalTest, RawModeCountsTheKeysTypedAheadAndCtrlDIsNoHangUp) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(&master, &slave));
  const int saved = ::dup(0);
  ::dup2(slave, 0);
  {
    PosixTerminal terminal;
    ASSERT_EQ(::write(master, "\x04", 1), 1);
    char buffer[64];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(terminal.read(buffer, sizeof buffer, -1), Terminal::kEndOfInput);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(PosixTerminal::kHangUpSignalWaitMs / 2));

    const std::string typed = "CALLS.LOG\rOUT.TXT\r";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The terminal takes the keys in a moment of its own; waited for, up to a deadline.
    int waiting = 0;
    for (int i = 0; i < 60000 && waiting < static_cast<int>(typed.size()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(::ioctl(slave, FIONREAD, &waiting), 0);
    }
    ASSERT_EQ(waiting, static_cast<int>(typed.size()));
    EXPECT_EQ(terminal.take_typed_ahead(), -1) << "raw mode was not set yet";
    ASSERT_TRUE(terminal.enter_raw_mode());
    EXPECT_EQ(terminal.take_typed_ahead(), static_cast<long>(typed.size()));
    EXPECT_EQ(terminal.take_typed_ahead(), -1);
    std::string got;
    while (got.size() < typed.size()) {
      const int n = terminal.read(buffer, sizeof buffer, 60000);
      ASSERT_GT(n, 0);
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "CALLS.LOG\nOUT.TXT\n");
    terminal.restore_mode();
  }
  ::dup2(saved, 0);
  ::close(saved);
  ::close(slave);
  ::close(master);
}

void on_hang_up(int) {}

// The state letter of a thread of this process (0 when it cannot be read).
char thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

// A keyboard terminal that hung up: its reads report the end only after a bounded wait for
// the hang-up's signal; one that comes in that wait is reported as an interruption, so that it
// is acted on first. The wait is not started again by the reads after it.
TEST(PosixTerminalTest, AHungUpKeyboardWaitsBrieflyForItsSignal) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(&master, &slave));
  // A SIGHUP that the program ignores is not waited for; this one is handled.
  struct sigaction handled {};
  struct sigaction before {};
  handled.sa_handler = on_hang_up;
  sigemptyset(&handled.sa_mask);
  ASSERT_EQ(::sigaction(SIGHUP, &handled, &before), 0);
  const int saved = ::dup(0);
  ::dup2(slave, 0);
  {
    PosixTerminal terminal;
    ::close(master);  // the terminal hangs up
    // The signal's wake comes once this thread sleeps, in the wait.
    const pid_t reader = static_cast<pid_t>(::syscall(SYS_gettid));
    std::thread signal([reader, &terminal] {
      for (int i = 0; i < 3000 && thread_state(reader) != 'S'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      terminal.wake_from_signal(false);
    });
    char buffer[16];
    EXPECT_EQ(terminal.read(buffer, sizeof buffer, -1), Terminal::kInterrupted);
    signal.join();
    EXPECT_EQ(terminal.read(buffer, sizeof buffer, -1), Terminal::kEndOfInput);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(terminal.read(buffer, sizeof buffer, -1), Terminal::kEndOfInput);
    EXPECT_LT(std::chrono::steady_clock::now() - again,
              std::chrono::milliseconds(PosixTerminal::kHangUpSignalWaitMs / 2));
  }
  ::dup2(saved, 0);
  ::close(saved);
  ::close(slave);
  ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace vx
