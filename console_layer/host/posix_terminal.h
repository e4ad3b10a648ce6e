// The terminal of the host: standard input and output through POSIX calls, raw mode through
// the terminal settings, and the self-pipe that wakes a waiting read when a signal arrives.
// When standard output is a terminal, the drawing passes go through a DrawingWriter, which
// never waits. The only place that touches the settings of the keyboard's terminal. Also the
// start-up step that opens the closed standard descriptors on /dev/null.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_
#define VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_

#include <cstddef>
#include <string>

#include "console_layer/host/clock.h"
#include "console_layer/host/drawing_writer.h"
#include "console_layer/host/signal_steps.h"
#include "console_layer/host/terminal.h"

namespace vx {

class PosixTerminal : public Terminal, public Clock, public DrawingQueue, public SignalSteps {
 public:
  // `addresses_cursor`: whether the user's terminal can address the cursor
  // (environment_terminal_addresses_cursor() of terminal_type.h tells it for TERM).
  explicit PosixTerminal(bool addresses_cursor = true);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool is_terminal(int descriptor) override;
  void write(int descriptor, std::string_view bytes) override;
  void write_drawing(std::string&& bytes) override;
  bool drawing_pending() const override { return drawing_.pending(); }
  bool push_drawing() override;
  void finish_drawing() override;
  bool take_dropped_output() override;
  void write_closing(int descriptor, std::string_view bytes) override;
  void keep_crash_closing(std::string_view bytes) override;
  int read(char* buffer, int size, int timeout_ms) override;
  TerminalSize size() override;
  bool addresses_cursor() override { return addresses_cursor_; }
  bool enter_raw_mode() override;
  long take_typed_ahead() override;
  bool enter_echo_off() override;
  void restore_mode() override;
  std::int64_t now_ms() override;
  void sleep_ms(int milliseconds) override;

  // Wakes a waiting read through the self-pipe.
  void wake_from_signal(bool abandon_writes) override;
  // Writes the kept bytes of the drawing and then the kept crash closing, giving up after
  // about a second when the terminal takes nothing.
  void restore_from_signal() override;

  // With the run ending by a signal: how long a drawing waits for a terminal that takes
  // nothing before its bytes are dropped, and how long the writes wait for it in all, counted
  // from the first write that meets the ending (the closing bytes get what the drawing left),
  // so that the program dies by the signal within three seconds.
  static constexpr int kDroppedAfterMs = 1000;
  static constexpr int kClosingWaitMs = 2750;
  // How long a read of a terminal keyboard that reports the end waits for the SIGHUP that a
  // hang-up sends (a shell passes it on to its job only once it got its own).
  static constexpr int kHangUpSignalWaitMs = 1000;

 private:
  void write_bytes(int descriptor, std::string_view bytes, bool closing);
  // Writes the kept bytes of the drawing, as DrawingWriter::write, noting the bytes dropped.
  bool write_kept(bool wait, int limit_ms);
  // The time at which the writes give up on a terminal that takes nothing, fixed by the first
  // call after the run began ending by a signal.
  std::int64_t ending_deadline();
  // After a read of the terminal keyboard reported the end: true when a signal came within
  // kHangUpSignalWaitMs of the first such read (its wake taken).
  bool wait_for_hang_up_signal();

  const bool input_is_terminal_;
  const bool addresses_cursor_;
  long typed_ahead_ = -1;
  std::int64_t ending_deadline_ = -1;
  std::int64_t hang_up_deadline_ = -1;

  DrawingWriter drawing_;
};

// True when the process has a controlling terminal (its keys can send it signals).
bool has_controlling_terminal();

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so that no file the
// program opens later can become a standard stream.
void open_closed_standard_descriptors();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_
