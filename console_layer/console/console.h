// The console of the host: the ConsoleServices of the layer over a terminal. The console flags
// (whether standard input and standard output are terminals) are found once, at construction.
// With standard output a terminal the screen channel writes into the 25 x 80 grid, which is
// drawn on the terminal in deferred, batched passes; otherwise it writes the bytes through one
// output buffer. Keys come from the terminal in raw mode, or byte by byte from redirected
// standard input. Raw mode (or, with the picture on a terminal that is not the keyboard, that
// terminal's echo off) lasts from construction to finish() (or destruction).
//
// A terminal that cannot address the cursor gets no grid: standard output there is written as
// the transcript of a redirected one, in UTF-8 glyphs (transcript_glyphs), and a keyboard there
// stays in the terminal's line mode, which echoes and edits the line: the console reads the
// finished line (its LF the Enter) and writes it again only where that echo did not show it.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/console/console_input.h"
#include "console_layer/console/console_output.h"
#include "console_layer/console/fatal_error.h"
#include "console_layer/console/renderer.h"
#include "console_layer/console/screen.h"
#include "console_layer/face/layer.h"
#include "console_layer/host/terminal.h"
#include "console_layer/host/terminal_host.h"

namespace vx {

class Console : public ConsoleServices, public TerminationConsole {
 public:
  // The least time between two drawing passes while output streams: about 30 a second.
  static constexpr int kDrawIntervalMs = 33;
  // The pause before the key wait of the termination.
  static constexpr int kKeyWaitPauseMs = 300;
  // The lines scrolled off since the last pass that make a pass due at once: the polls
  // between two looks cannot scroll the other quarter of the kept lines.
  static constexpr std::uint64_t kScrollsForcingDraw = Screen::kKeptLines * 3 / 4;
  // While the terminal still takes a pass: a look at the kept lines every kPollsPerLook polls
  // (too few to scroll a quarter of them), and a push of the pass at every kLooksPerPush-th
  // look, some microseconds apart: the terminal's buffer does not run dry between two pushes,
  // and each of them finds room for more than a few bytes, so a slow terminal reader is fed in
  // writes of kilobytes rather than of a few hundred bytes.
  static constexpr int kPollsPerLook = 16;
  static constexpr int kLooksPerPush = 16;

  explicit Console(TerminalHost host);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // ConsoleServices.
  void clear_screen() override;
  Text read_line_prompted(const Text& prompt) override;
  OutputChannel& screen_channel() override;
  void write_standard_output(std::string_view bytes) override;
  int read_keyboard_byte() override;

  // TerminationConsole.
  bool interactive() const override { return input_is_console_ && output_is_console_; }
  // A drawing pass now (on the terminal), and the output buffer written out.
  void show() override;
  bool wait_for_key() override;

  bool input_is_console() const { return input_is_console_; }
  bool output_is_console() const { return output_is_console_; }
  // True when the grid is drawn on standard output: a terminal that addresses the cursor.
  bool draws_screen() const { return draws_screen_; }

  // Answers for the next prompts, in order, each taken as if typed there (GivenAnswer); the
  // prompts after them read the keyboard as usual.
  void give_answers(const std::vector<std::string>& answers);

  // The start of the run: a cursor on line 25 goes to line 24 with the text view scrolled.
  void start_up();
  // A drawing pass when the grid changed and the last pass is at least kDrawIntervalMs old
  // (or kScrollsForcingDraw lines wait for the scrollback): between statements, so the clock
  // is read at most once a statement (and, while output streams, on few of them).
  void draw_if_due();
  // Counts a poll between statements while the screen is drawn: true when the console is due
  // a look at whether to draw (draw_if_due, which sets the polls until the next look; 1: at
  // the next poll). Inline and one decrement otherwise, as it runs after every statement.
  bool draw_look_due() {
    if (polls_until_draw_look_ <= 1) return true;
    --polls_until_draw_look_;
    return false;
  }
  // The whole grid drawn again, now (the window changed size).
  void redraw();
  // Before the program stops or ends: everything shown, then the closing sequence that leaves
  // the terminal ready for the shell (once), and the terminal's settings restored.
  void suspend();
  // After the program continued: raw mode again and the whole grid drawn.
  void resume();
  // The end of the run: everything shown and written, the terminal left ready for the shell
  // and its settings put back. Only the first call acts.
  void finish();

  // The call line of the read_line_prompted that ended in a Break.
  unsigned break_call_line() const { return break_call_line_; }
  Screen& screen() { return screen_; }
  SignalSteps& signal_steps() const { return signal_steps_; }

 private:
  // A drawing pass: the changed cells, the cursor and a beep in one write.
  void draw(std::int64_t now_ms);

  Terminal& terminal_;
  Clock& clock_;
  DrawingQueue& drawing_;
  SignalSteps& signal_steps_;
  const bool input_is_console_;
  const bool output_is_console_;
  const bool draws_screen_;
  // The keyboard is a terminal left in its own line mode.
  const bool line_mode_;
  RawMode raw_mode_;
  Screen screen_;
  TerminalPicture picture_;
  std::uint64_t drawn_changes_ = 0;
  std::int64_t last_draw_ms_ = 0;
  std::uint64_t looks_since_draw_ = 0;
  int looks_since_push_ = 0;
  int polls_until_draw_look_ = 1;
  bool drawn_once_ = false;
  // The closing sequence is written (until resume()), and the run finished.
  bool closed_ = false;
  bool finished_ = false;
  std::unique_ptr<OutputBuffer> buffer_;
  StreamChannel stream_channel_;
  GridChannel grid_channel_;
  StandardInput input_;
  std::deque<std::string> given_answers_;
  unsigned break_call_line_ = 0;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_H_
