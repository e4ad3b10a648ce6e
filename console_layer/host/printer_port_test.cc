#include "console_layer/host/printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

TEST(PrinterPortTest, MissingPrinterPathsAreUnavailable) {
  DevicePrinters printers(DevicePrinters::Paths{
      std::vector<std::string>{"/nonexistent/lp0", "/also/missing"},
      std::vector<std::string>{"/etc/hostname"},  // exists, but no character device
      std::vector<std::string>{}});
  EXPECT_EQ(printers.open(0), nullptr);
  EXPECT_EQ(printers.open(1), nullptr);
  EXPECT_EQ(printers.open(2), nullptr);
  EXPECT_EQ(printers.open(3), nullptr);
  // A path that exists is the printer's device, even one that cannot be used.
  EXPECT_FALSE(printers.has_device(0));
  EXPECT_TRUE(printers.has_device(1));
  EXPECT_FALSE(printers.has_device(2));
  EXPECT_FALSE(printers.has_device(3));
}

// A character device whose open fails (a terminal that is still locked: EIO) is unavailable at
// once, not opened again and again. The open runs in a child process, which a deadline ends.
TEST(PrinterPortTest, ADeviceThatCannotBeOpenedIsUnavailableAtOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  const std::string slave = ::ptsname(master);
  ASSERT_LT(::open(slave.c_str(), O_WRONLY | O_NOCTTY), 0) << "the terminal opens unlocked";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DevicePrinters printers(DevicePrinters::Paths{std::vector<std::string>{slave}});
    ::_exit(printers.open(0) == nullptr ? 0 : 1);
  }
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the open did not return";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(master);
}

// A printer node that is a terminal has its output processing off while any port is open on
// it (two opens of one printer share it), and its own settings again after the last close.
TEST(PrinterPortTest, TerminalIsRawWhileAPortIsOpenOnIt) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int keeper = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keeper, 0);
  struct termios before {};
  ASSERT_EQ(::tcgetattr(keeper, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  const auto output_processing = [&] {
    struct termios now {};
    EXPECT_EQ(::tcgetattr(keeper, &now), 0);
    return (now.c_oflag & OPOST) != 0;
  };

  DevicePrinters printers(DevicePrinters::Paths{std::vector<std::string>{slave},
                                                std::vector<std::string>{slave},
                                                std::vector<std::string>{}});
  auto first = printers.open(0);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(output_processing());
  auto second = printers.open(1);
  ASSERT_NE(second, nullptr);
  first.reset();
  EXPECT_FALSE(output_processing());  // the second port still prints
  EXPECT_EQ(second->try_write("a\nb\n", 4), 4);
  second.reset();
  struct termios after {};
  ASSERT_EQ(::tcgetattr(keeper, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  char bytes[16];
  EXPECT_EQ(::read(master, bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), "a\nb\n");
  ::close(keeper);
  ::close(master);
}

}  // namespace
}  // namespace vx
