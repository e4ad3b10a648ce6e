// The signals of the process through sigaction: handlers without SA_RESTART, so that a blocked
// read or write returns and the signal is acted on soon. The dispositions belong to the whole
// process, so one PosixSignals installs at a time.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_POSIX_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_HOST_POSIX_SIGNALS_H_

#include "console_layer/host/process_signals.h"

namespace vx {

class PosixSignals : public ProcessSignals {
 public:
  void install(const Handlers& handlers, KeyboardSignals keyboard) override;
  void remove() override;
  void stop() override;
  [[noreturn]] void die_by(int signal) override;
  bool has_controlling_terminal() override;

 private:
  Handlers handlers_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_POSIX_SIGNALS_H_
