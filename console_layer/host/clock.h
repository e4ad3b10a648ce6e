// The host's monotonic clock and its sleep, apart from the terminal, so that tests move time as
// they need. PosixTerminal is the real one; FakeTerminal (testing/fake_terminal.h) a fake.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_CLOCK_H_
#define VELDORAX_CONSOLE_LAYER_HOST_CLOCK_H_

#include <cstdint>

namespace vx {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock.
  virtual std::int64_t now_ms() = 0;
  virtual void sleep_ms(int milliseconds) = 0;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_CLOCK_H_
