#include "console_layer/console/console_input.h"

#include <algorithm>

#include "console_layer/console/key_decoder.h"
#include "console_layer/console/run.h"
#include "console_layer/failure/failure.h"

namespace vx {
namespace {

constexpr int kReadSize = 4096;

// The end of the input is failure 62, unless an ending signal already came (the hang-up that
// ended a terminal, a SIGTERM beside the end of a pipe): the run then ends by the signal.
[[noreturn]] void input_past_end() {
  between_statements();
  raise_failure(failure::kInputPastEndOfFile);
}

}  // namespace

int StandardInput::fill(int timeout_ms) {
  if (ended_) return Terminal::kEndOfInput;
  if (used_ == bytes_.size()) {
    bytes_.clear();
    used_ = 0;
  }
  if (before_read_) before_read_();
  char chunk[kReadSize];
  for (;;) {
    // Raw mode set again (the program was continued) counts afresh what waits then.
    if (const long waiting = terminal_.take_typed_ahead(); waiting >= 0) {
      typed_ahead_ = static_cast<std::size_t>(waiting);
    }
    const int n = terminal_.read(chunk, kReadSize, timeout_ms);
    if (n > 0) {
      const std::size_t cooked = line_mode_ ? static_cast<std::size_t>(n)
                                            : std::min(typed_ahead_, static_cast<std::size_t>(n));
      typed_ahead_ -= std::min(typed_ahead_, static_cast<std::size_t>(n));
      std::replace(chunk, chunk + cooked, '\n', '\r');
      bytes_.append(chunk, static_cast<std::size_t>(n));
      return n;
    }
    if (n == Terminal::kInterrupted) {
      between_statements();
      continue;
    }
    if (n == Terminal::kEndOfInput) ended_ = true;
    return n;
  }
}

int StandardInput::next_byte() {
  while (pending().empty()) {
    if (fill(-1) == Terminal::kEndOfInput) return Terminal::kEndOfInput;
  }
  const auto byte = static_cast<unsigned char>(pending()[0]);
  consume(1);
  return byte;
}

bool StandardInput::byte_waiting() { return !pending().empty() || fill(0) > 0; }

void StandardInput::discard_waiting() {
  bytes_.clear();
  used_ = 0;
  // Bounded, so a stream that never stops giving bytes cannot hold the program here.
  for (int i = 0; i < 1024 && fill(0) > 0; ++i) {
    bytes_.clear();
    used_ = 0;
  }
}

std::optional<int> TerminalKeys::read_key() {
  if (show_) show_();
  for (;;) {
    const std::string_view bytes = input_.pending();
    const std::size_t enter = input_.line_mode() ? bytes.find('\r') : std::string_view::npos;
    if (enter != std::string_view::npos) {
      // The terminal's line mode gives whole lines: the Enter that ends one is never a part of
      // the sequence or character before it (Esc then Enter is the Esc key, then Enter).
      const DecodedKey key = enter == 0 ? DecodedKey{DecodedKey::kKey, '\r', 1}
                                        : decode_key(bytes.substr(0, enter), true);
      input_.consume(static_cast<std::size_t>(key.used));
      return key.key;
    }
    if (!bytes.empty()) {
      const DecodedKey key = decode_key(bytes, false);
      if (key.status == DecodedKey::kKey) {
        input_.consume(static_cast<std::size_t>(key.used));
        return key.key;
      }
    }
    const int got = input_.fill(bytes.empty() ? -1 : kEscapeTimeoutMs);
    if (got > 0) continue;
    if (input_.pending().empty()) return std::nullopt;
    // Nothing more came in time (or ever): the bytes are taken as they stand.
    const DecodedKey key = decode_key(input_.pending(), true);
    input_.consume(static_cast<std::size_t>(key.used));
    return key.key;
  }
}

int TerminalKeys::next_key() {
  const std::optional<int> key = read_key();
  if (!key) input_past_end();
  return *key;
}

bool TerminalKeys::key_waiting() { return !input_.pending().empty() || input_.fill(0) > 0; }

int StreamKeys::next_key() {
  if (show_) show_();
  for (;;) {
    const int byte = input_.next_byte();
    if (byte == Terminal::kEndOfInput) input_past_end();
    const bool after_cr = input_.after_cr;
    input_.after_cr = byte == '\r';
    if (byte != '\n') return byte;
    // A lone LF ends the line as a CR does; the LF of a CR LF pair is dropped.
    if (!after_cr) return '\r';
  }
}

}  // namespace vx
