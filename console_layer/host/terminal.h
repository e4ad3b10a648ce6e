// The terminal and the standard streams as the console reaches them: writing bytes to a
// descriptor, reading standard input with a time limit, the terminal's size, whether a
// descriptor is a terminal and what it can do, and raw mode of the keyboard. The clock
// (clock.h), the drawing queue (drawing_writer.h) and the signal handlers' steps
// (signal_steps.h) are interfaces of their own. PosixTerminal is the real one of each;
// FakeTerminal (fake_terminal.h) serves the tests.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_H_
#define VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_H_

#include <string_view>

namespace vx {

struct TerminalSize {
  int rows = 25;
  int columns = 80;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class Terminal {
 public:
  static constexpr int kStandardInput = 0;
  static constexpr int kStandardOutput = 1;

  // What read() returns when no byte came.
  static constexpr int kTimedOut = 0;
  static constexpr int kEndOfInput = -1;
  // A signal arrived while waiting; the caller acts on it and may wait again.
  static constexpr int kInterrupted = -2;

  virtual ~Terminal() = default;

  // True when the descriptor is a terminal (a character device that is a tty).
  virtual bool is_terminal(int descriptor) = 0;
  // Writes every byte, retrying after interruptions. Bytes that the descriptor refuses (a
  // reader that went away) are dropped: writing the screen never fails.
  virtual void write(int descriptor, std::string_view bytes) = 0;
  // Reads 1 to `size` bytes of standard input, waiting at most timeout_ms milliseconds
  // (negative: without limit). Returns the count, kTimedOut, kEndOfInput (also after a read
  // error) or kInterrupted. A terminal that ends (it hung up) sends its SIGHUP a little after
  // its reads report the end: a terminal first waits a bounded time for that signal, and
  // gives kInterrupted when one came, so that the signal is acted on rather than the end.
  virtual int read(char* buffer, int size, int timeout_ms) = 0;
  // The size of the terminal on standard output; 25 x 80 when it cannot be asked.
  virtual TerminalSize size() = 0;
  // False when the user's terminal cannot address the cursor (TERM unset, dumb, or a terminfo
  // entry without cursor addressing): the screen is then written to it as a transcript, and
  // its keyboard is left in the terminal's own line mode.
  virtual bool addresses_cursor() { return true; }
  // Saves the settings of the terminal on standard input and switches it to raw mode: no
  // echo, no line buffering, no signal or flow-control keys, no CR/LF translation. False when
  // it is no terminal.
  virtual bool enter_raw_mode() = 0;
  // The count of the bytes that were waiting on standard input when raw mode was last set,
  // the next bytes that read() gives: they were typed ahead in the terminal's line mode, which
  // made each Enter an LF. -1 when raw mode was not set since the last call.
  virtual long take_typed_ahead() { return -1; }
  // Saves the settings of the terminal on standard output and turns its echo off, so that keys
  // typed at the terminal that shows the picture while standard input is elsewhere do not
  // appear in it. Only while the program is in that terminal's foreground (in the background
  // the settings belong to the shell's job). False when nothing was changed.
  virtual bool enter_echo_off() { return false; }
  // Puts back the settings saved by the first enter_raw_mode or enter_echo_off; nothing when
  // none were saved.
  virtual void restore_mode() = 0;
};

// What a run does to the terminal's settings: raw mode of a terminal keyboard, echo off on a
// terminal that shows the picture while the keys come from elsewhere, or nothing.
enum class TerminalMode { kUnchanged, kRaw, kEchoOff };

// Owns the terminal mode of the run for its lifetime: on at construction, the saved settings
// put back at destruction and by restore(), whichever comes first; resume() sets it again
// (after the program was stopped and continued).
class RawMode {
 public:
  RawMode(Terminal& terminal, TerminalMode mode) : terminal_(terminal), mode_(mode) { resume(); }
  ~RawMode() { restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  void restore() {
    if (!active_) return;
    terminal_.restore_mode();
    active_ = false;
  }
  // Sets raw mode again even when it is on: while the program was stopped the shell may have
  // changed the settings.
  void resume() {
    if (mode_ == TerminalMode::kRaw) active_ = terminal_.enter_raw_mode() || active_;
    if (mode_ == TerminalMode::kEchoOff) active_ = terminal_.enter_echo_off() || active_;
  }
  bool active() const { return active_; }

 private:
  Terminal& terminal_;
  TerminalMode mode_;
  bool active_ = false;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_H_
