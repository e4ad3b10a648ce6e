// What the signal handlers of a run do to the user's terminal, and what a crash handler is to
// write: every step a handler takes is async-signal-safe. PosixTerminal is the real one;
// FakeTerminal (testing/fake_terminal.h) counts nothing by default.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_STEPS_H_
#define VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_STEPS_H_

#include <string_view>

namespace vx {

class SignalSteps {
 public:
  virtual ~SignalSteps() = default;
  // Keeps the bytes that the handler of a crash signal writes to standard output (within a
  // bounded time) before the program dies; they replace the ones kept before. Not called in a
  // handler.
  virtual void keep_crash_closing(std::string_view /*bytes*/) {}
  // For signal handlers: wakes a read that waits, and makes a write that is blocked give up its
  // bytes when `abandon_writes` is set.
  virtual void wake_from_signal(bool /*abandon_writes*/) {}
  // For the handlers of the crash signals: puts back the saved settings and writes what is
  // kept for a crash, within a bounded time.
  virtual void restore_from_signal() {}
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_STEPS_H_
