// The terminal of the host on a pseudo-terminal of the test's own: the drawing passes, written
// as far as the terminal takes them and kept for later otherwise, and the closing written after
// them reach the terminal whole and in order, and standard output itself never stops waiting.
#include "console_layer/host/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vx {
namespace {

TEST(PosixTerminalTest, DrawingPassesThenTheClosingArriveWholeAndInOrder) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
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

}  // namespace
}  // namespace vx
