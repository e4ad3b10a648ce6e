#include "console_layer/files/printer_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "console_layer/failure/failure.h"

namespace vx {
namespace {

// A printer that answers each write from a script and keeps a clock that only waiting moves.
class ScriptedPort : public PrinterPort {
 public:
  // Each entry: bytes taken (> 0) or -errno; when the script is used up, everything is taken.
  explicit ScriptedPort(std::deque<long> script) : script_(std::move(script)) {}

  long try_write(const char*, std::size_t size) override {
    if (script_.empty()) return static_cast<long>(size);
    const long r = script_.front();
    script_.pop_front();
    return r > 0 ? std::min<long>(r, static_cast<long>(size)) : r;
  }
  void wait(int milliseconds) override { now_ += std::min(milliseconds, step_); }
  std::int64_t now_milliseconds() override { return now_; }

  void set_step(int milliseconds) { step_ = milliseconds; }
  std::int64_t now() const { return now_; }

 private:
  std::deque<long> script_;
  std::int64_t now_ = 1000;
  int step_ = 1000;
};

TEST(PrinterWritesTest, ErrorsBecomeFailureNumbers) {
  struct Case {
    int error;
    int failure;
  };
  const Case cases[] = {
      {ENOSPC, failure::kOutOfPaper},        {EIO, failure::kDeviceFault},
      {EBUSY, failure::kDeviceTimeout},      {ETIMEDOUT, failure::kDeviceTimeout},
      {ENODEV, failure::kDeviceUnavailable}, {ENXIO, failure::kDeviceUnavailable},
      {EACCES, failure::kDeviceUnavailable}, {EINVAL, failure::kDeviceIoError},
  };
  for (const Case& c : cases) {
    ScriptedPort port({3, -c.error});
    EXPECT_EQ(write_to_printer(port, "abcdef"), c.failure) << c.error;
  }
}

TEST(PrinterWritesTest, ThirtySecondsWithoutProgressIsNotReady) {
  ScriptedPort stuck(std::deque<long>(100, -EAGAIN));
  EXPECT_EQ(write_to_printer(stuck, "x"), failure::kDeviceTimeout);
  EXPECT_GE(stuck.now() - 1000, kPrinterNoProgressMilliseconds);
  EXPECT_LT(stuck.now() - 1000, kPrinterNoProgressMilliseconds + 1000);

  // A slow printer that takes a byte every 20 seconds is still making progress.
  std::deque<long> slow;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 20; ++j) slow.push_back(-EAGAIN);
    slow.push_back(1);
  }
  ScriptedPort slow_port(slow);
  EXPECT_EQ(write_to_printer(slow_port, "abcde"), 0);
  EXPECT_EQ(slow_port.now() - 1000, 100 * 1000);
}

}  // namespace
}  // namespace vx
