// The signals of the process for the tests: nothing is installed in the process; the handlers
// given are kept, so that a test delivers a signal by calling one, and a stop or a death by a
// signal is counted or thrown instead of done.
#ifndef VELDORAX_TESTING_FAKE_SIGNALS_H_
#define VELDORAX_TESTING_FAKE_SIGNALS_H_

#include "console_layer/host/process_signals.h"

namespace vx {

class FakeSignals : public ProcessSignals {
 public:
  // What die_by throws in place of ending the process.
  struct Died {
    int signal;
  };

  void install(const Handlers& handlers, KeyboardSignals keyboard) override {
    handlers_ = handlers;
    keyboard_ = keyboard;
    installed_ = true;
  }
  void remove() override { installed_ = false; }
  void stop() override { ++stops_; }
  [[noreturn]] void die_by(int signal) override { throw Died{signal}; }
  bool has_controlling_terminal() override { return controlling_terminal_; }

  const Handlers& handlers() const { return handlers_; }
  KeyboardSignals keyboard() const { return keyboard_; }
  bool installed() const { return installed_; }
  int stops() const { return stops_; }
  void set_controlling_terminal(bool has) { controlling_terminal_ = has; }

 private:
  Handlers handlers_;
  KeyboardSignals keyboard_ = KeyboardSignals::kEnding;
  bool installed_ = false;
  int stops_ = 0;
  bool controlling_terminal_ = false;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_FAKE_SIGNALS_H_
