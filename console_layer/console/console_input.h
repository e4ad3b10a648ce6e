// Standard input as the console reads it: one buffer of bytes read but not yet used, shared by
// the keyboard line input and KYBD:, and the two key sources over it. On a terminal the bytes
// are decoded into keys (escape sequences, typed UTF-8); redirected, every byte is a key, a CR
// or a lone LF ends the line, an LF right after a CR is dropped (also across prompts), and the
// end of the input is failure 62. Bytes that the terminal's line mode made (typed ahead of raw
// mode, or all of them where the keyboard stays in that mode) have each Enter as an LF: it is
// read as the CR that Enter gives in raw mode.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_INPUT_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_INPUT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console_layer/console/line_input.h"
#include "console_layer/host/terminal.h"

namespace vx {

class StandardInput {
 public:
  // `before_read` runs before every read of the descriptor (the console flushes its output
  // there); a signal that interrupts a wait is acted on between statements (run.h).
  StandardInput(Terminal& terminal, std::function<void()> before_read)
      : terminal_(terminal), before_read_(std::move(before_read)) {}

  // The bytes read and not yet used.
  std::string_view pending() const { return std::string_view(bytes_).substr(used_); }
  void consume(std::size_t n) { used_ += n; }
  // Reads more bytes, waiting at most timeout_ms (negative: without limit). Returns the count,
  // Terminal::kTimedOut or Terminal::kEndOfInput.
  int fill(int timeout_ms);
  // The next byte, waiting for it, or Terminal::kEndOfInput.
  int next_byte();
  // True when a byte can be had without waiting.
  bool byte_waiting();
  // Drops the bytes read and those that are waiting now.
  void discard_waiting();

  // Every byte read from now on comes from the terminal's own line mode (the keyboard is left
  // in it), where Enter gives an LF: each LF is taken as the Enter key, a CR.
  void take_line_mode() { line_mode_ = true; }
  bool line_mode() const { return line_mode_; }

  // Whether the last byte taken for a line was a CR (an LF right after it is dropped).
  bool after_cr = false;

 private:
  Terminal& terminal_;
  std::function<void()> before_read_;
  std::string bytes_;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool line_mode_ = false;
  // The bytes still to read that were typed ahead of raw mode, in the terminal's line mode.
  std::size_t typed_ahead_ = 0;
};

// Keys typed at the terminal. Before it waits it runs `show` (the console draws the grid).
class TerminalKeys : public KeySource {
 public:
  // How long the rest of an escape sequence may take before a lone ESC counts as the Esc key.
  static constexpr int kEscapeTimeoutMs = 100;

  TerminalKeys(StandardInput& input, std::function<void()> show)
      : input_(input), show_(std::move(show)) {}

  // The end of the input (the terminal hung up) is failure 62.
  int next_key() override;
  bool key_waiting() override;
  void discard_waiting() override { input_.discard_waiting(); }
  // One whole key, escape sequence included; nothing at the end of the input.
  std::optional<int> read_key();

 private:
  StandardInput& input_;
  std::function<void()> show_;
};

// Redirected standard input: each byte is a key.
class StreamKeys : public KeySource {
 public:
  StreamKeys(StandardInput& input, std::function<void()> show)
      : input_(input), show_(std::move(show)) {}

  int next_key() override;
  bool key_waiting() override { return input_.byte_waiting(); }
  void discard_waiting() override { input_.discard_waiting(); }

 private:
  StandardInput& input_;
  std::function<void()> show_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_INPUT_H_
