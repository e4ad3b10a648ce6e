#include "console_layer/console/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "console_layer/console/console.h"
#include "console_layer/testing/fake_signals.h"
#include "console_layer/testing/fake_terminal.h"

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
    install_signal_handlers(console, terminal, signals);
    EXPECT_TRUE(signals.installed());
    EXPECT_EQ(signals.keyboard(), c.keyboard)
        << c.input_terminal << c.output_terminal << c.controlling_terminal;
    remove_signal_handlers();
    EXPECT_FALSE(signals.installed());
  }
}

// The handler only notes the signal and wakes the terminal, giving up a blocked write; the
// next poll unwinds, and polls do nothing from then on.
TEST(SignalsTest, AnEndingSignalUnwindsFromTheNextPollOnly) {
  SignalledTerminal terminal(false, true);
  FakeSignals signals;
  Console console(terminal);
  install_signal_handlers(console, terminal, signals);
  signals.handlers().ending(SIGTERM);
  EXPECT_EQ(terminal.wakes, 1);
  EXPECT_TRUE(terminal.abandoned);
  try {
    poll_signals();
    ADD_FAILURE() << "the poll did not end the run";
  } catch (const EndingSignal& ending) {
    EXPECT_EQ(ending.signal, SIGTERM);
  }
  signals.handlers().ending(SIGHUP);
  poll_signals();  // the runner's termination is not interrupted
  remove_signal_handlers();
}

// SIGTSTP on a raw terminal: the terminal is put back before the stop and taken over again,
// and the screen drawn whole, when the run goes on.
TEST(SignalsTest, AStopPutsTheTerminalBackAndTakesItOverWhenContinued) {
  SignalledTerminal terminal(true, true);
  FakeSignals signals;
  Console console(terminal);
  install_signal_handlers(console, terminal, signals);
  ASSERT_TRUE(terminal.raw());
  signals.handlers().stop(SIGTSTP);
  EXPECT_FALSE(terminal.abandoned);
  const int entries = terminal.raw_entries();
  poll_signals();
  EXPECT_EQ(signals.stops(), 1);
  EXPECT_FALSE(terminal.closing().empty());
  EXPECT_EQ(terminal.raw_entries(), entries + 1);
  EXPECT_TRUE(terminal.raw());
  console.finish();
  remove_signal_handlers();
}

TEST(SignalsTest, ACrashSignalRestoresTheTerminalUntilTheHandlersAreRemoved) {
  SignalledTerminal terminal(true, true);
  FakeSignals signals;
  Console console(terminal);
  install_signal_handlers(console, terminal, signals);
  const ProcessSignals::Handlers handlers = signals.handlers();
  handlers.crash(SIGSEGV);
  EXPECT_EQ(terminal.restores, 1);
  console.finish();
  remove_signal_handlers();
  handlers.crash(SIGSEGV);
  handlers.resize(SIGWINCH);
  EXPECT_EQ(terminal.restores, 1);
  EXPECT_EQ(terminal.wakes, 0);
}

}  // namespace
}  // namespace vx
