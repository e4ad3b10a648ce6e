#include "console_layer/console/console.h"

#include <optional>

#include "console_layer/failure/failure.h"

namespace vx {

Console::Console(TerminalHost host)
    : terminal_(host.terminal),
      clock_(host.clock),
      drawing_(host.drawing),
      signal_steps_(host.signal_steps),
      input_is_console_(terminal_.is_terminal(Terminal::kStandardInput)),
      output_is_console_(terminal_.is_terminal(Terminal::kStandardOutput)),
      draws_screen_(output_is_console_ && terminal_.addresses_cursor()),
      line_mode_(input_is_console_ && !terminal_.addresses_cursor()),
      raw_mode_(terminal_, line_mode_           ? TerminalMode::kUnchanged
                           : input_is_console_  ? TerminalMode::kRaw
                           : output_is_console_ ? TerminalMode::kEchoOff
                                                : TerminalMode::kUnchanged),
      buffer_(std::make_unique<OutputBuffer>(terminal_, Terminal::kStandardOutput,
                                             output_is_console_ && !draws_screen_)),
      stream_channel_(*buffer_),
      grid_channel_(screen_),
      input_(terminal_, [this] { show(); }) {
  // The memory for the lines that scroll off, before the run opens a file: without it the run
  // ends at once, and a failure report later scrolls without asking for memory.
  if (output_is_console_) screen_.keep_scrolled_lines();
  if (line_mode_) input_.take_line_mode();
}

// A destructor must not throw: met while the run unwinds from an allocation that failed, a
// finish that finds no memory for the last drawing still puts the terminal's mode back.
Console::~Console() {
  try {
    finish();
  } catch (...) {
    raw_mode_.restore();
  }
}

void Console::clear_screen() {
  if (draws_screen_) {
    screen_.clear();
  } else {
    stream_channel_.reset_column();
  }
}

void Console::give_answers(const std::vector<std::string>& answers) {
  given_answers_.insert(given_answers_.end(), answers.begin(), answers.end());
}

Text Console::read_line_prompted(const Text& prompt) {
  const auto show_now = [this] { show(); };
  TerminalKeys terminal_keys(input_, show_now);
  StreamKeys stream_keys(input_, show_now);
  std::optional<GivenAnswer> given;
  if (!given_answers_.empty()) {
    given.emplace(std::move(given_answers_.front()));
    given_answers_.pop_front();
  }
  KeySource& keys = given               ? static_cast<KeySource&>(*given)
                    : input_is_console_ ? static_cast<KeySource&>(terminal_keys)
                                        : stream_keys;
  const StandardOutputWriter writer = [this](std::string_view bytes) {
    write_standard_output(bytes);
  };
  try {
    if (draws_screen_) return read_line_on_screen(screen_, keys, prompt, writer);
    // A transcript: the prompt goes out now, the line is edited unseen on a grid of its own
    // (its beeps are not heard either) and written whole at Enter, unless the terminal's line
    // mode has already shown it there and ended its line.
    stream_channel_.write_bytes(prompt.view());
    Screen unseen;
    const Text line = read_line_on_screen(unseen, keys, Text(), writer);
    if (line_mode_ && output_is_console_ && !given) {
      stream_channel_.reset_column();
      buffer_->note_line_ended();
      return line;
    }
    stream_channel_.write_bytes(line.view());
    stream_channel_.write_line_end();
    return line;
  } catch (const Break&) {
    break_call_line_ = current_call_line();
    throw;
  }
}

OutputChannel& Console::screen_channel() {
  if (draws_screen_) return grid_channel_;
  return stream_channel_;
}

void Console::write_standard_output(std::string_view bytes) {
  if (!draws_screen_) {
    buffer_->append(bytes);
    return;
  }
  for (const char b : bytes) screen_.write_terminal_byte(static_cast<unsigned char>(b));
}

int Console::read_keyboard_byte() {
  show();
  return input_.next_byte();
}

void Console::show() {
  if (!draws_screen_) {
    buffer_->flush();
    return;
  }
  draw(clock_.now_ms());
  drawing_.finish_drawing();
}

void Console::draw(std::int64_t now_ms) {
  std::string bytes = render(picture_, screen_, terminal_.size());
  // One beep stands for all that came since the last pass.
  if (screen_.take_beeps() > 0) bytes.push_back('\x07');
  if (!bytes.empty()) {
    drawing_.write_drawing(std::move(bytes));
    // What a crash signal writes before the program dies, for the terminal as now drawn.
    signal_steps_.keep_crash_closing(closing_sequence(picture_, screen_, true));
  }
  drawn_changes_ = screen_.changes();
  drawn_once_ = true;
  last_draw_ms_ = now_ms;
  looks_since_draw_ = 0;
  polls_until_draw_look_ = 1;
}

void Console::draw_if_due() {
  polls_until_draw_look_ = 1;
  if (!draws_screen_) return;
  // While the terminal still takes the last pass, the next one waits (unless most of the kept
  // lines wait for it), and what the terminal takes is written now and then: the run goes on
  // while the terminal reads, instead of waiting on every pass.
  if (drawing_.drawing_pending() && screen_.scrolls() - picture_.scrolls < kScrollsForcingDraw) {
    polls_until_draw_look_ = kPollsPerLook;
    if (++looks_since_push_ < kLooksPerPush) return;
    looks_since_push_ = 0;
    if (drawing_.push_drawing()) return;
  }
  if (drawn_once_ && screen_.changes() == drawn_changes_) return;
  // Output that streams fast makes many statements a pass; past the first 64 looks of a pass
  // the next look comes 16 polls later, and the polls between are only counted: the clock is
  // read on every 16th statement, which moves a pass by microseconds.
  ++looks_since_draw_;
  if (looks_since_draw_ > 64) polls_until_draw_look_ = kPollsPerLook;
  const std::int64_t now_ms = clock_.now_ms();
  // A pass also comes early when most of the kept lines wait for it, so that none is lost
  // before it reaches the scrollback.
  if (drawn_once_ && now_ms - last_draw_ms_ < kDrawIntervalMs &&
      screen_.scrolls() - picture_.scrolls < kScrollsForcingDraw) {
    return;
  }
  draw(now_ms);
}

bool Console::wait_for_key() {
  show();
  clock_.sleep_ms(kKeyWaitPauseMs);
  input_.discard_waiting();
  if (line_mode_) {
    // The terminal gives nothing before Enter: the key is the line it ends, and what was typed
    // on it is dropped with it. Its echo ends the line on the screen, as the end of the input
    // (Ctrl-D) does not.
    for (;;) {
      const int byte = input_.next_byte();
      if (byte == Terminal::kEndOfInput) return false;
      if (byte == '\r') break;
    }
    buffer_->note_line_ended();
    return output_is_console_;
  }
  TerminalKeys keys(input_, nullptr);
  keys.read_key();
  return false;
}

void Console::start_up() { screen_.start_up(); }

void Console::redraw() {
  picture_.valid = false;
  if (draws_screen_) draw(clock_.now_ms());
}

void Console::suspend() {
  show();
  if (output_is_console_ && !draws_screen_ && !closed_) {
    // The transcript leaves the shell's prompt a line of its own.
    if (buffer_->line_open()) {
      drawing_.write_closing(Terminal::kStandardOutput, "\r\n");
      buffer_->note_line_ended();
    }
    closed_ = true;
  }
  if (draws_screen_ && !closed_) {
    // Written even after a drawing was dropped, and then first ending what it cut short.
    const bool cut = drawing_.take_dropped_output();
    drawing_.write_closing(Terminal::kStandardOutput, closing_sequence(picture_, screen_, cut));
    note_closed(picture_);
    closed_ = true;
  }
  raw_mode_.restore();
}

void Console::resume() {
  closed_ = false;
  raw_mode_.resume();
  redraw();
}

void Console::finish() {
  if (finished_) return;
  finished_ = true;
  suspend();
  buffer_->flush();
}

}  // namespace vx
