#include "console_layer/services/runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "console_layer/services/services.h"
#include "testing/fake_signals.h"
#include "testing/fake_terminal.h"
#include "testing/no_files.h"

namespace vx {
namespace {

// What the estimators below run on.
FakeSignals* run_signals = nullptr;
OpenFiles* files_seen = nullptr;

void line_then_end() {
  files_seen = &open_files();
  put_line(Text("a line"));
  end_program();
}

void line_then_signal() {
  put_line(Text("before"));
  run_signals->handlers().ending(SIGTERM);
  put_line(Text("after"));  // the poll after this statement ends the run
  put_line(Text("never"));
}

void line_then_failure() {
  put_line(Text("a line"));
  raise_failure(failure::kDiskFull);
}

// With standard output the report's, nothing else goes there, not even the closing sequence,
// and the failure is its one line on standard error; the key wait is left out.
TEST(RunnerTest, AReportOnStandardOutputLeavesItToTheReport) {
  FakeTerminal terminal(true, true);
  FakeSignals signals;
  NoFiles files;
  EXPECT_EQ(run_program(terminal, signals, files, line_then_failure, {}, TakenStreams{false, true}),
            0);
  EXPECT_EQ(terminal.output(), "");
  EXPECT_EQ(terminal.closing(), "");
  const std::string& error = terminal.other_output();
  EXPECT_EQ(error.rfind("Disk full in module VELDORAX at address ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  EXPECT_EQ(error.find('\r'), std::string::npos) << error;
  EXPECT_EQ(terminal.reads(), 0);
  EXPECT_FALSE(terminal.raw());
  EXPECT_FALSE(terminal.echo_off());
}

// With standard input the log's, no key is read from it and its terminal keeps its own mode;
// the screen and the failure report are on standard output as always.
TEST(RunnerTest, ALogOnStandardInputLeavesItToTheLog) {
  FakeTerminal terminal(true, true);
  FakeSignals signals;
  NoFiles files;
  terminal.type("x");
  EXPECT_EQ(run_program(terminal, signals, files, line_then_failure, {}, TakenStreams{true, false}),
            0);
  EXPECT_NE(terminal.output().find("a line"), std::string::npos);
  EXPECT_NE(terminal.output().find("Disk full in module VELDORAX at address "), std::string::npos);
  EXPECT_EQ(terminal.output().find("Hit any key"), std::string::npos);
  EXPECT_EQ(terminal.other_output(), "");
  EXPECT_EQ(terminal.reads(), 0);
  EXPECT_EQ(terminal.raw_entries(), 0);
  EXPECT_FALSE(terminal.echo_off());
}

// The run is on what it was handed, for the run alone, and leaves the terminal to the shell.
TEST(RunnerTest, RunsOnWhatItIsHandedAndGivesItBackAtTheEnd) {
  FakeTerminal terminal(true, true);
  FakeSignals signals;
  NoFiles files;
  EXPECT_EQ(run_program(terminal, signals, files, line_then_end), 0);
  EXPECT_EQ(files_seen, &files);
  EXPECT_EQ(files.closes, 1);
  EXPECT_EQ(installed::files, nullptr);
  EXPECT_EQ(installed::console, nullptr);
  EXPECT_FALSE(signals.installed());
  EXPECT_NE(terminal.output().find("a line"), std::string::npos);
  EXPECT_FALSE(terminal.closing().empty());
  EXPECT_FALSE(terminal.raw());
}

// An ending signal unwinds to the runner: the files are closed and the terminal restored, then
// the process dies by that signal.
TEST(RunnerTest, AnEndingSignalClosesTheFilesRestoresTheTerminalAndDiesByIt) {
  FakeTerminal terminal(true, true);
  FakeSignals signals;
  NoFiles files;
  run_signals = &signals;
  try {
    run_program(terminal, signals, files, line_then_signal);
    ADD_FAILURE() << "the run returned";
  } catch (const FakeSignals::Died& died) {
    EXPECT_EQ(died.signal, SIGTERM);
  }
  run_signals = nullptr;
  EXPECT_EQ(files.closes, 1);
  EXPECT_NE(terminal.output().find("before"), std::string::npos);
  EXPECT_NE(terminal.output().find("after"), std::string::npos);
  EXPECT_EQ(terminal.output().find("never"), std::string::npos);
  EXPECT_FALSE(terminal.closing().empty());
  EXPECT_FALSE(terminal.raw());
}

}  // namespace
}  // namespace vx
