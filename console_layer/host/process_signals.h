// The signals of the process as the console reaches them: the handlers of the signals that
// end, stop, continue or resize the run and of the crash signals installed and removed, the
// keyboard's signals ignored where the keyboard is not read, a stop by SIGTSTP, and death by a
// signal. PosixSignals is the real one; FakeSignals (testing/fake_signals.h) serves the tests.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_PROCESS_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_HOST_PROCESS_SIGNALS_H_

namespace vx {

class ProcessSignals {
 public:
  // The handlers, each given the signal. They run inside a signal handler, so they do only
  // what is async-signal-safe: note that the signal came, wake the terminal.
  struct Handlers {
    // SIGTERM, SIGHUP, and SIGINT and SIGQUIT where they end the run.
    void (*ending)(int signal) = nullptr;
    // SIGTSTP, where the program reads the keyboard.
    void (*stop)(int signal) = nullptr;
    // SIGCONT.
    void (*resume)(int signal) = nullptr;
    // SIGWINCH.
    void (*resize)(int signal) = nullptr;
    // SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, before the signal's default action kills
    // the program as it would have.
    void (*crash)(int signal) = nullptr;
  };

  // What the keyboard's signals (SIGINT, SIGQUIT, SIGTSTP) do in the run.
  enum class KeyboardSignals {
    // Ignored: the keyboard is not read, so its signal keys must not end or stop the run.
    kIgnored,
    // SIGINT and SIGQUIT end the run as SIGTERM does; SIGTSTP keeps its action.
    kEnding,
    // As kEnding, and SIGTSTP goes to the stop handler.
    kEndingAndStop,
  };

  virtual ~ProcessSignals() = default;

  // Installs the handlers, with SIGPIPE and SIGXFSZ ignored. An ending signal that the program
  // was started with ignored (nohup, a background job of a shell without job control) stays
  // ignored: whoever started it asked for that.
  virtual void install(const Handlers& handlers, KeyboardSignals keyboard) = 0;
  // Gives the ending, continuing, resizing and crash signals their default action again.
  virtual void remove() = 0;
  // Stops the program as SIGTSTP's default action does; returns when it is continued, with the
  // stop handler installed again.
  virtual void stop() = 0;
  // Ends the process by the signal, with its default action.
  [[noreturn]] virtual void die_by(int signal) = 0;
  // True when the process has a controlling terminal (its keys can send it signals).
  virtual bool has_controlling_terminal() = 0;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_PROCESS_SIGNALS_H_
