#include "console_layer/console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "console_layer/console/line_input.h"
#include "console_layer/console/run.h"
#include "testing/fake_signals.h"
#include "testing/fake_terminal.h"
#include "testing/no_files.h"
#include "testing/test_util.h"

namespace vx {
namespace {

std::string grid_line(const Screen& screen, int row) {
  std::string s;
  for (const Cell& c : screen.line(row)) s.push_back(static_cast<char>(c.byte));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ConsoleTest, FindsTheFlagsAndHoldsRawModeOnlyForATerminalKeyboard) {
  FakeTerminal keyboard(true, false);
  {
    Console console(keyboard);
    EXPECT_TRUE(console.input_is_console());
    EXPECT_FALSE(console.output_is_console());
    EXPECT_FALSE(console.interactive());
    EXPECT_TRUE(keyboard.raw());
  }
  EXPECT_FALSE(keyboard.raw());
  FakeTerminal pipe(false, true);
  Console console(pipe);
  EXPECT_EQ(pipe.raw_entries(), 0);
}

// The keys come from elsewhere while the picture is on a terminal: that terminal's echo is off
// for the run, so that keys typed at it do not appear in the picture.
TEST(ConsoleTest, EchoIsOffOnlyForAPictureTerminalThatIsNotTheKeyboard) {
  struct Case {
    bool input_terminal;
    bool output_terminal;
    bool echo_off;
  };
  for (const Case c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false},
                       Case{true, false, false}}) {
    SCOPED_TRACE(std::to_string(c.input_terminal) + std::to_string(c.output_terminal));
    FakeTerminal terminal(c.input_terminal, c.output_terminal);
    Console console(terminal);
    EXPECT_EQ(terminal.echo_off(), c.echo_off);
    EXPECT_EQ(terminal.raw(), c.input_terminal);
    console.suspend();
    EXPECT_FALSE(terminal.echo_off());
    console.resume();
    EXPECT_EQ(terminal.echo_off(), c.echo_off);
    console.finish();
    EXPECT_FALSE(terminal.echo_off());
    EXPECT_FALSE(terminal.raw());
  }
}

// An ending signal that came before the end of the input (the hang-up of the terminal, a
// SIGTERM beside the end of a pipe) ends the run by the signal, not by failure 62. In a child
// process: the signal stays noted in it.
TEST(ConsoleDeathTest, AnEndingSignalThatCameWinsOverTheEndOfTheInput) {
  for (const bool keyboard : {true, false}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "redirected");
    EXPECT_EXIT(
        {
          FakeTerminal terminal(keyboard, false);
          terminal.end_input();
          Console console(terminal);
          FakeSignals signals;
          NoFiles files;
          vx::Run run(console, files, signals);
          signals.handlers().ending(SIGTERM);
          try {
            console.read_line_prompted(Text(""));
          } catch (const EndingSignal& ending) {
            std::_Exit(ending.signal);
          } catch (const Failure& failure) {
            std::_Exit(100 + failure.number());
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(SIGTERM), "");
  }
}

TEST(ConsoleTest, RedirectedInputGivesLinesThenFailure62) {
  FakeTerminal terminal(false, false);
  terminal.type("abc\r\n");
  Console console(terminal);
  EXPECT_EQ(console.read_line_prompted(Text("")), Text("abc"));
  // The LF after the CR is dropped at the next prompt, which then meets the end.
  EXPECT_FAILURE(console.read_line_prompted(Text("")), failure::kInputPastEndOfFile);
}

TEST(ConsoleTest, RedirectedInputLineEnds) {
  FakeTerminal terminal(false, false);
  // Lone LF ends a line; CR LF, CR alone and an LF after a CR in the next chunk too.
  terminal.type("a\nb\r\nc\r");
  terminal.type("\nd\r\re");
  Console console(terminal);
  for (const char* want : {"a", "b", "c", "d", ""}) {
    EXPECT_EQ(console.read_line_prompted(Text("")), Text(want));
  }
  // The end of the input inside a line.
  EXPECT_FAILURE(console.read_line_prompted(Text("")), failure::kInputPastEndOfFile);
}

TEST(ConsoleTest, RedirectedOutputWritesPromptAndFinishedLineWithoutEcho) {
  FakeTerminal terminal(false, false);
  terminal.type("CALLS.LOGX\x08\r");
  Console console(terminal);
  put_text(console.screen_channel(), Text("ab"));
  EXPECT_EQ(console.read_line_prompted(Text("Filename to  Read: ")), Text("CALLS.LOG"));
  EXPECT_EQ(console.screen_channel().column(), 1);
  // The prompt went out before the input was read: flushed before every read.
  EXPECT_EQ(terminal.output(), "abFilename to  Read: ");
  console.write_standard_output("\r\nReport");
  console.finish();
  EXPECT_EQ(terminal.output(), "abFilename to  Read: CALLS.LOG\r\n\r\nReport");
}

TEST(ConsoleTest, GivenAnswersComeFirstAndAreWrittenAsTypedOnes) {
  FakeTerminal terminal(false, false);
  terminal.type("typed\r\n");
  Console console(terminal);
  console.give_answers({"CALLS.LOG"});
  EXPECT_EQ(console.read_line_prompted(Text("Read: ")), Text("CALLS.LOG"));
  EXPECT_EQ(terminal.reads(), 0) << "a given answer reads nothing of standard input";
  EXPECT_EQ(console.read_line_prompted(Text("Write: ")), Text("typed"));
  console.finish();
  EXPECT_EQ(terminal.output(), "Read: CALLS.LOG\r\nWrite: typed\r\n");
}

TEST(ConsoleTest, ClearScreenRedirectedWritesNothingAndRestartsTheCount) {
  FakeTerminal terminal(false, false);
  Console console(terminal);
  put_text(console.screen_channel(), Text("abc"));
  console.clear_screen();
  EXPECT_EQ(console.screen_channel().column(), 1);
  console.finish();
  EXPECT_EQ(terminal.output(), "abc");
}

TEST(ConsoleTest, TerminalKeysEditTheLine) {
  struct Case {
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"ab\x1b[D\x1b[DX\r", "Xb"},                  // Left twice, overwrite
      {"ab\x1b[D\x1b[D\x1b[2~X\r", "Xab"},          // Ins
      {"ab\x1b[H\x7f\r", "b"},                      // Home, Backspace at position 0
      {"one two\x1b[1;5D\x1b[1;5DX\r", "Xne two"},  // Ctrl-Left twice
      {"caf\xc3\xa9\r", "caf\x82"},                 // typed UTF-8 becomes code page 437
  };
  for (const Case& c : cases) {
    FakeTerminal terminal(true, true);
    terminal.type(c.typed);
    Console console(terminal);
    EXPECT_EQ(console.read_line_prompted(Text("? ")), Text(c.line)) << c.typed;
  }
}

TEST(ConsoleTest, LoneEscAfterTheTimeOutIsTheEscKey) {
  FakeTerminal terminal(true, true);
  terminal.type("ab");
  terminal.type("\x1b");
  terminal.type("");  // nothing more within the time-out
  terminal.type("c\r");
  Console console(terminal);
  EXPECT_EQ(console.read_line_prompted(Text("")), Text("c"));
}

TEST(ConsoleTest, CtrlCTypedBeforeThePromptBreaksThere) {
  FakeTerminal terminal(true, true);
  terminal.type("ab\x03zz");
  Console console(terminal);
  put_line(console.screen_channel(), Text("report"));
  try {
    console.read_line_prompted(Text("> "));
    ADD_FAILURE() << "no Break";
  } catch (const Break&) {
  }
  EXPECT_EQ(grid_line(console.screen(), 2), "> ab*Break*");
  console.show();
  EXPECT_NE(terminal.output().find("*Break*"), std::string::npos);
}

TEST(ConsoleTest, HitAnyKeyTakesOneWholeKeyAfterDiscardingWaitingOnes) {
  FakeTerminal terminal(true, true);
  terminal.type("xyz");     // typed before the pause: discarded
  terminal.type("");        // the discard finds nothing more
  terminal.type("\x1b[A");  // the key: Up, as one whole key
  terminal.type("q");
  Console console(terminal);
  console.wait_for_key();
  EXPECT_GE(terminal.slept(), 250);
  EXPECT_LE(terminal.slept(), 500);
  EXPECT_EQ(console.read_keyboard_byte(), 'q');
}

// Keys typed while the terminal was still in its line mode (before the program set raw mode)
// reach it with each Enter made an LF: those are Enter, as many bytes as waited, over several
// reads; an LF typed in raw mode (Ctrl-J) is a byte of the line. Raw mode set again after a
// stop counts afresh.
TEST(ConsoleTest, EntersTypedAheadOfRawModeAreEnter) {
  FakeTerminal terminal(true, true);
  terminal.type("CALLS.LOG\nOU");
  terminal.type("T.TXT\n");
  Console console(terminal);
  terminal.type("a\nb\r");
  EXPECT_EQ(console.read_line_prompted(Text("Read: ")), Text("CALLS.LOG"));
  EXPECT_EQ(console.read_line_prompted(Text("Write: ")), Text("OUT.TXT"));
  EXPECT_EQ(console.read_line_prompted(Text("? ")), Text("a\nb"));
  console.suspend();
  terminal.type("c\n");
  console.resume();
  terminal.type("d\n\r");
  EXPECT_EQ(console.read_line_prompted(Text("? ")), Text("c"));
  EXPECT_EQ(console.read_line_prompted(Text("? ")), Text("d\n"));
}

// A terminal that cannot address the cursor: no raw mode, no escape sequence, the transcript in
// glyphs. The keyboard's line mode echoed the typed line and its Enter (an LF), so only the
// prompt is written; a given answer, which nobody typed, is written as the transcript has it.
// At the end the shell's prompt gets a line of its own.
TEST(ConsoleTest, ADumbTerminalGetsTheTranscriptInGlyphsAndKeepsItsLineMode) {
  FakeTerminal terminal(true, true);
  terminal.set_dumb();
  terminal.type("calls.l\xc3\xb6g\n");
  Console console(terminal);
  EXPECT_EQ(terminal.raw_entries(), 0);
  EXPECT_FALSE(terminal.echo_off());
  console.give_answers({"OUT.TXT"});
  console.clear_screen();
  put_line(console.screen_channel(), Text("\xc4\xc4 \x1b[H"));
  EXPECT_EQ(console.read_line_prompted(Text("Write: ")), Text("OUT.TXT"));
  EXPECT_EQ(console.read_line_prompted(Text("Read: ")), Text("calls.l\x94g"));
  EXPECT_EQ(console.screen_channel().column(), 1);
  console.write_standard_output("\r\nFile not found\x07");
  console.finish();
  EXPECT_EQ(terminal.output(), "── ←[H\r\nWrite: OUT.TXT\r\nRead: \r\nFile not found\a\r\n");
  EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos);
}

// The line mode gives whole lines, each ended by its Enter: whatever stands before the Enter
// (an Esc, a cut sequence, a cut character) is taken as it stands and the Enter still ends
// the line.
TEST(ConsoleTest, OnADumbTerminalEnterAlwaysEndsTheLine) {
  struct Case {
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"ab\x1b\n", ""},  // Esc empties the line
      {"ab\x1b[\n", "ab"}, {"ab\x1b[1;\n", "ab"},
      {"ab\xc3\n", "ab"},   // a character cut short is refused
      {"a\x1b[Db\n", "b"},  // Left, then overwritten
  };
  for (const Case& c : cases) {
    FakeTerminal terminal(true, true);
    terminal.set_dumb();
    terminal.type(c.typed);
    terminal.type("next\n");
    Console console(terminal);
    EXPECT_EQ(console.read_line_prompted(Text("? ")), Text(c.line)) << c.typed;
    EXPECT_EQ(console.read_line_prompted(Text("? ")), Text("next")) << c.typed;
  }
}

// With the keyboard in the terminal's line mode nothing comes before Enter: the key wait takes
// the line that Enter ends, after dropping the lines typed before it, and says that the echo of
// that Enter ended the line. The end of the input (Ctrl-D) ends the wait without that echo.
TEST(ConsoleTest, HitAnyKeyOnADumbTerminalTakesALine) {
  FakeTerminal terminal(true, true);
  terminal.set_dumb();
  terminal.type("early\n");  // typed before the pause: discarded
  terminal.type("");
  terminal.type("any");
  terminal.type("thing\n");
  terminal.type("q");
  Console console(terminal);
  EXPECT_TRUE(console.wait_for_key());
  EXPECT_EQ(console.read_keyboard_byte(), 'q');
  EXPECT_FALSE(console.wait_for_key());
  FakeTerminal keys_elsewhere(false, true);
  keys_elsewhere.set_dumb();
  Console transcript(keys_elsewhere);
  EXPECT_TRUE(keys_elsewhere.echo_off());
}

TEST(ConsoleTest, StandardOutputGoesIntoTheGridOnATerminal) {
  FakeTerminal terminal(false, true);
  Console console(terminal);
  put_text(console.screen_channel(), Text("abc"));
  console.write_standard_output("\r\nFile not found\x07");
  EXPECT_EQ(grid_line(console.screen(), 1), "abc");
  EXPECT_EQ(grid_line(console.screen(), 2), "File not found");
  console.show();
  EXPECT_EQ(terminal.output().back(), '\x07');
}

// The screen channel on the grid: the fit rule, the pending wrap and tab_to at the screen width.
TEST(ConsoleTest, GridChannelFitRuleAndTabTo) {
  struct Case {
    int column;      // where the statement starts, on line 1
    const char* op;  // "text", "line" or "tab"
    int length;      // of the text of x, or n for tab
    int row;         // the cursor after it
    int end_column;
  };
  const Case cases[] = {
      {1, "line", 80, 2, 1},  // fills the line, no empty line after it
      {1, "line", 81, 3, 1},  // the last byte goes to column 1 of line 2
      {25, "text", 56, 1, 81}, {25, "text", 57, 2, 58},
      {81, "text", 0, 1, 81},  // the empty item at the pending wrap: nothing at all
      {81, "text", 1, 2, 2},   {23, "tab", 25, 1, 25},
      {25, "tab", 25, 1, 25},  {26, "tab", 25, 2, 25},
      {1, "tab", 0, 1, 1},     {10, "tab", 0, 2, 1},
      {10, "tab", -5, 2, 1},   {1, "tab", 81, 1, 1},
      {10, "tab", 81, 2, 1},   {1, "tab", 85, 1, 5},
      {10, "tab", 85, 2, 5},   {81, "tab", 80, 2, 80},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal(false, true);
    Console console(terminal);
    OutputChannel& screen = console.screen_channel();
    screen.write_bytes(std::string(c.column - 1, '.'));
    ASSERT_EQ(screen.column(), c.column);
    const std::string op = c.op;
    if (op == "tab") {
      tab_to(screen, c.length);
    } else if (op == "line") {
      put_line(screen, Text(std::string(c.length, 'x')));
    } else {
      put_text(screen, Text(std::string(c.length, 'x')));
    }
    EXPECT_EQ(console.screen().row(), c.row) << op << " " << c.length << " at " << c.column;
    EXPECT_EQ(screen.column(), c.end_column) << op << " " << c.length << " at " << c.column;
  }
}

// Between statements, as the services run them: past the first 64 looks of
// a pass the polls are only counted, and the clock is read on every 16th.
TEST(ConsoleTest, FastStreamingOutputReadsTheClockOnEverySixteenthStatement) {
  FakeTerminal terminal(false, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  OutputChannel& screen = console.screen_channel();
  for (int i = 0; i < 10000; ++i) {  // 330 statements a pass
    put_line(screen, Text(std::to_string(i)));
    between_statements();
    if (i % 10 == 9) terminal.advance(1);
  }
  EXPECT_LE(terminal.writes(), 32);
  EXPECT_GE(terminal.writes(), 25);
  // About 64 + 266 / 16 readings a pass.
  EXPECT_LE(terminal.clock_reads(), 32 * 82);
  EXPECT_GE(terminal.clock_reads(), 25 * 78);
}

TEST(ConsoleTest, DrawingIsBatchedWhileOutputStreams) {
  FakeTerminal terminal(false, true);
  Console console(terminal);
  OutputChannel& screen = console.screen_channel();
  // A thousand statements in one second: about 30 passes, at most one clock reading each.
  for (int i = 0; i < 1000; ++i) {
    put_line(screen, Text(std::to_string(i) + std::string(70, 'x')));
    console.draw_if_due();
    terminal.advance(1);
  }
  EXPECT_LE(terminal.writes(), 32);
  EXPECT_GE(terminal.writes(), 25);
  EXPECT_LE(terminal.clock_reads(), 1000);
  // The end brings the terminal up to date, then leaves it to the shell.
  const int before = terminal.writes();
  put_line(screen, Text("last"));
  console.finish();
  EXPECT_EQ(terminal.writes(), before + 2);
  EXPECT_NE(terminal.output().rfind("last"), std::string::npos);
  EXPECT_EQ(terminal.output().substr(terminal.output().size() - terminal.closing().size()),
            terminal.closing());
  console.finish();
  EXPECT_EQ(terminal.writes(), before + 2);
}

// A thousand lines at once between two passes: every one reaches the terminal, and more than
// half the kept lines waiting bring a pass early.
TEST(ConsoleTest, LinesThatScrollFasterThanThePassesAllReachTheTerminal) {
  FakeTerminal terminal(false, true);
  Console console(terminal);
  OutputChannel& screen = console.screen_channel();
  console.draw_if_due();
  const int lines = static_cast<int>(Console::kScrollsForcingDraw) + 100;
  for (int i = 0; i < lines; ++i) {
    put_line(screen, Text("call " + std::to_string(i)));
    console.draw_if_due();  // the clock stands still: only the kept lines force a pass
  }
  EXPECT_EQ(terminal.writes(), 2);
  console.finish();
  std::size_t at = 0;
  for (int i = 0; i < lines; ++i) {
    at = terminal.output().find("call " + std::to_string(i) + "\x1b", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
}

// A terminal that takes a pass slowly: the next pass waits while the pushes between statements
// write the rest of the last one; a key is read, and the closing written, only after every byte
// of the drawing.
TEST(ConsoleTest, APassTheTerminalStillTakesHoldsBackTheNext) {
  FakeTerminal terminal(false, true);
  terminal.take_at_most(64);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  OutputChannel& screen = console.screen_channel();
  console.show();  // the first pass erases the terminal: the lines after it scroll on it
  constexpr int kPolls = 3000;
  for (int i = 0; i < kPolls; ++i) {
    put_line(screen, Text("line " + std::to_string(i)));
    if (i % 1000 == 0) terminal.advance(40);  // a pass due now and then
    between_statements();
  }
  EXPECT_EQ(terminal.passes_over_kept(), 0);
  EXPECT_GE(terminal.writes(), 3);
  EXPECT_GE(terminal.pushes(), 3);
  EXPECT_LE(terminal.pushes(), kPolls / (Console::kPollsPerLook * Console::kLooksPerPush) + 1);
  ASSERT_TRUE(terminal.drawing_pending());
  terminal.type("k");
  EXPECT_EQ(console.read_keyboard_byte(), 'k');
  EXPECT_FALSE(terminal.drawing_pending());
  std::size_t at = 0;
  for (int i = 0; i < kPolls; ++i) {
    at = terminal.output().find("line " + std::to_string(i) + "\x1b", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  put_line(screen, Text("last"));
  console.finish();
  EXPECT_NE(terminal.output().rfind("last"), std::string::npos);
  EXPECT_EQ(terminal.output().substr(terminal.output().size() - terminal.closing().size()),
            terminal.closing());
}

// Most of the kept lines waiting bring the next pass even while the terminal still takes the
// last one: that one is written whole first, and no line is lost.
TEST(ConsoleTest, KeptLinesBringAPassWhileTheLastIsStillTaken) {
  FakeTerminal terminal(false, true);
  terminal.take_at_most(1);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  OutputChannel& screen = console.screen_channel();
  console.show();
  for (int i = 0; i < 1000; ++i) put_line(screen, Text("call " + std::to_string(i)));
  terminal.advance(40);
  between_statements();
  ASSERT_TRUE(terminal.drawing_pending());
  const int passes = terminal.writes();
  const int lines = 1000 + static_cast<int>(Console::kScrollsForcingDraw) + 100;
  for (int i = 1000; i < lines; ++i) {
    put_line(screen, Text("call " + std::to_string(i)));
    between_statements();  // the clock stands still: only the kept lines force a pass
  }
  EXPECT_EQ(terminal.writes(), passes + 1);
  EXPECT_EQ(terminal.passes_over_kept(), 1);
  console.finish();
  std::size_t at = 0;
  for (int i = 0; i < lines; ++i) {
    at = terminal.output().find("call " + std::to_string(i) + "\x1b", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
}

// A drawing dropped in its middle (the run ending by a signal on a terminal that took
// nothing): the closing still comes, and first ends whatever sequence was cut; a crash signal
// gets a closing for what was drawn.
TEST(ConsoleTest, ClosingAfterADroppedDrawing) {
  FakeTerminal terminal(false, true);
  Console console(terminal);
  put_line(console.screen_channel(), Text("text"));
  console.show();
  EXPECT_EQ(terminal.crash_closing().substr(0, 1), "\x18");
  EXPECT_NE(terminal.crash_closing().find("\x1b[?25h"), std::string::npos);
  terminal.drop_output();
  console.finish();
  EXPECT_EQ(terminal.closing().substr(0, 1), "\x18");
  EXPECT_NE(terminal.closing().find("\x1b[?25h"), std::string::npos);
}

}  // namespace
}  // namespace vx
