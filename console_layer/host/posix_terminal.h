// The terminal of the host: standard input and output through POSIX calls, raw mode through
// the terminal settings, and the self-pipe that wakes a waiting read when a signal arrives.
// When standard output is a terminal, the drawing passes go through a descriptor of their own
// on it that never waits: a pass is written as far as the terminal takes it, and the rest is
// written by the pushes between statements, so that the program goes on while the terminal
// takes it. The only place that touches the terminal settings. Also the start-up step that
// opens the closed standard descriptors on /dev/null.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_
#define VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_

#include <cstddef>
#include <string>

#include "console_layer/host/terminal.h"

namespace vx {

class PosixTerminal : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool is_terminal(int descriptor) override;
  void write(int descriptor, std::string_view bytes) override;
  void write_drawing(std::string&& bytes) override;
  bool drawing_pending() const override { return kept_from_ < kept_.size(); }
  bool push_drawing() override;
  void finish_drawing() override;
  bool take_dropped_output() override;
  void write_closing(int descriptor, std::string_view bytes) override;
  void keep_crash_closing(std::string_view bytes) override;
  int read(char* buffer, int size, int timeout_ms) override;
  TerminalSize size() override;
  bool enter_raw_mode() override;
  void restore_mode() override;
  std::int64_t now_ms() override;
  void sleep_ms(int milliseconds) override;

  // Wakes a waiting read through the self-pipe.
  void wake_from_signal(bool abandon_writes) override;
  // Writes the kept bytes of the drawing and then the kept crash closing, giving up after
  // about a second when the terminal takes nothing.
  void restore_from_signal() override;

  // With the run ending by a signal: how long a drawing waits for a terminal that takes
  // nothing before its bytes are dropped, and how long the closing bytes wait in all.
  static constexpr int kDroppedAfterMs = 1000;
  static constexpr int kClosingWaitMs = 3000;

 private:
  void write_bytes(int descriptor, std::string_view bytes, bool closing);
  // Writes the kept bytes of the drawing. Waits for the terminal only when `wait` is set:
  // without limit, until the run is ending by a signal, and from then on at most `limit_ms`,
  // after which the bytes left are dropped. False when bytes are still kept.
  bool write_kept(bool wait, int limit_ms);
  // Drops the kept bytes (written or not) and tells the crash handler so.
  void clear_kept();

  // The drawing's own descriptor on the terminal, which never waits; -1 without one. Speed
  // (million-call log on a pseudo-terminal, side by side: 1.2 s with every write waited for,
  // 0.8 s): the run goes on while the terminal reads.
  int drawing_descriptor_ = -1;
  // The bytes of the last pass; those from kept_from_ on are not written yet.
  std::string kept_;
  std::size_t kept_from_ = 0;
};

// True when the process has a controlling terminal (its keys can send it signals).
bool has_controlling_terminal();

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so that no file the
// program opens later can become a standard stream.
void open_closed_standard_descriptors();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_POSIX_TERMINAL_H_
