#include "console_layer/console/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "console_layer/console/console.h"
#include "console_layer/console/run.h"
#include "console_layer/host/host_hooks.h"
#include "testing/fake_signals.h"
#include "testing/fake_terminal.h"
#include "testing/no_files.h"

namespace vx {
namespace {

using Keyboard = ProcessSignals::KeyboardSignals;

// Counts what the handlers ask of the terminal.
class SignalledTerminal : public FakeTerminal {
 public:
  using FakeTerminal::FakeTerminal;
  void wake_from_signal(bool abandon_writes) override {
    ++wakes;
    abandoned = abandon_writes;
  }
  void restore_from_signal() override { ++restores; }

  int wakes = 0;
  bool abandoned = false;
  int restores = 0;
};

// The keyboard's signal keys end or stop the run only where the keyboard is read, or where no
// terminal could send them by a key.
TEST(SignalsTest, TheKeyboardSignalsFollowWhatTheConsoleReads) {
  struct Case {
    bool input_terminal;
    bool output_terminal;
    bool controlling_terminal;
    Keyboard keyboard;
  };
  const Case cases[] = {
      {true, true, true, Keyboard::kEndingAndStop}, {true, false, false, Keyboard::kEndingAndStop},
      {false, true, false, Keyboard::kIgnored},  // answers piped in, the screen on the terminal
      {false, false, true, Keyboard::kIgnored},  // both redirected, started from a terminal
      {false, false, false, Keyboard::kEnding},  // a service: the signals come from elsewhere
  };
  for (const Case& c : cases) {
    SignalledTerminal terminal(c.input_terminal, c.output_terminal);
    FakeSignals signals;
    signals.set_controlling_terminal(c.controlling_terminal);
    Console console(terminal);
    NoFiles files;
    {
      vx::Run run(console, files, signals);
      EXPECT_TRUE(signals.installed());
      EXPECT_EQ(signals.keyboard(), c.keyboard)
          << c.input_terminal << c.output_terminal << c.controlling_terminal;
    }
    EXPECT_FALSE(signals.installed());
  }
}

// The handler only notes the signal and wakes the terminal, giving up a blocked write; the
// run unwinds between the next two statements, and acts on no signal from then on.
TEST(SignalsTest, AnEndingSignalUnwindsBetweenTheNextStatementsOnly) {
  SignalledTerminal terminal(false, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  signals.handlers().ending(SIGTERM);
  EXPECT_EQ(terminal.wakes, 1);
  EXPECT_TRUE(terminal.abandoned);
  try {
    between_statements();
    ADD_FAILURE() << "the run did not end";
  } catch (const EndingSignal& ending) {
    EXPECT_EQ(ending.signal, SIGTERM);
  }
  signals.handlers().ending(SIGHUP);
  between_statements();  // the runner's termination is not interrupted
  EXPECT_EQ(ending_signal_received(), SIGHUP);
}

// While the run lives the layer's halves and the host hooks lead to it: an interrupted host
// call acts on the signal that came, and a wait for another program shows the screen first.
// Every way out, an exception too, undoes all of it.
TEST(SignalsTest, TheRunIsInstalledWhileItLivesAndUndoneOnEveryWayOut) {
  SignalledTerminal terminal(false, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  try {
    vx::Run run(console, files, signals);
    EXPECT_EQ(&open_files(), &files);
    EXPECT_EQ(&console_services(), &console);
    put_line(console.screen_channel(), Text("shown before the wait"));
    call_before_wait_hook();
    EXPECT_NE(terminal.output().find("shown before the wait"), std::string::npos);
    call_interrupted_hook();  // nothing came
    signals.handlers().ending(SIGTERM);
    call_interrupted_hook();
    ADD_FAILURE() << "the interrupted call did not end the run";
  } catch (const EndingSignal& ending) {
    EXPECT_EQ(ending.signal, SIGTERM);
  }
  EXPECT_EQ(installed::run, nullptr);
  EXPECT_EQ(installed::files, nullptr);
  EXPECT_EQ(installed::console, nullptr);
  EXPECT_EQ(installed::host_hooks.interrupted, nullptr);
  EXPECT_EQ(installed::host_hooks.before_wait, nullptr);
  EXPECT_FALSE(signals.installed());
  between_statements();  // without a run: nothing to act on
  console.finish();
}

// SIGTSTP on a raw terminal: the terminal is put back before the stop and taken over again,
// and the screen drawn whole, when the run goes on.
TEST(SignalsTest, AStopPutsTheTerminalBackAndTakesItOverWhenContinued) {
  SignalledTerminal terminal(true, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  ASSERT_TRUE(terminal.raw());
  signals.handlers().stop(SIGTSTP);
  EXPECT_FALSE(terminal.abandoned);
  const int entries = terminal.raw_entries();
  between_statements();
  EXPECT_EQ(signals.stops(), 1);
  EXPECT_FALSE(terminal.closing().empty());
  EXPECT_EQ(terminal.raw_entries(), entries + 1);
  EXPECT_TRUE(terminal.raw());
  console.finish();
}

// A new window size draws the whole grid at the next boundary, though nothing in it changed.
TEST(SignalsTest, ANewWindowSizeDrawsTheScreenAgainBetweenTheNextStatements) {
  SignalledTerminal terminal(false, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  vx::Run run(console, files, signals);
  put_line(console.screen_channel(), Text("drawn twice"));
  console.show();
  const int writes = terminal.writes();
  between_statements();
  EXPECT_EQ(terminal.writes(), writes);
  signals.handlers().resize(SIGWINCH);
  between_statements();
  EXPECT_EQ(terminal.writes(), writes + 1);
  console.finish();
}

TEST(SignalsTest, ACrashSignalRestoresTheTerminalUntilTheHandlersAreRemoved) {
  SignalledTerminal terminal(true, true);
  FakeSignals signals;
  Console console(terminal);
  NoFiles files;
  ProcessSignals::Handlers handlers;
  {
    vx::Run run(console, files, signals);
    handlers = signals.handlers();
    handlers.crash(SIGSEGV);
    EXPECT_EQ(terminal.restores, 1);
    console.finish();
  }
  handlers.crash(SIGSEGV);
  handlers.resize(SIGWINCH);
  EXPECT_EQ(terminal.restores, 1);
  EXPECT_EQ(terminal.wakes, 0);
}

}  // namespace
}  // namespace vx
