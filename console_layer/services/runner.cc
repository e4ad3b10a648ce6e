#include "console_layer/services/runner.h"

#include <new>

#include "console_layer/console/console.h"
#include "console_layer/console/fatal_error.h"
#include "console_layer/console/line_input.h"
#include "console_layer/console/run.h"
#include "console_layer/console/signals.h"
#include "console_layer/face/layer.h"
#include "console_layer/services/services.h"

namespace vx {
namespace {

// The terminal as a console sees it when the files of the run have taken standard input or
// standard output: a taken stream is no terminal and is never read or written through here.
class TakenStreamsTerminal final : public Terminal, public DrawingQueue, public SignalSteps {
 public:
  TakenStreamsTerminal(TerminalHost real, TakenStreams taken) : real_(real), taken_(taken) {}

  // Terminal.
  bool is_terminal(int descriptor) override {
    if (descriptor == kStandardInput && taken_.input) return false;
    if (descriptor == kStandardOutput && taken_.output) return false;
    return real_.terminal.is_terminal(descriptor);
  }
  void write(int descriptor, std::string_view bytes) override {
    if (!(descriptor == kStandardOutput && taken_.output)) real_.terminal.write(descriptor, bytes);
  }
  int read(char* buffer, int size, int timeout_ms) override {
    if (taken_.input) return kEndOfInput;
    return real_.terminal.read(buffer, size, timeout_ms);
  }
  TerminalSize size() override { return real_.terminal.size(); }
  bool addresses_cursor() override { return real_.terminal.addresses_cursor(); }
  bool enter_raw_mode() override { return !taken_.input && real_.terminal.enter_raw_mode(); }
  long take_typed_ahead() override { return taken_.input ? -1 : real_.terminal.take_typed_ahead(); }
  // The log typed at the terminal is echoed as the terminal always does.
  bool enter_echo_off() override {
    if (taken_.output || (taken_.input && real_.terminal.is_terminal(kStandardInput))) {
      return false;
    }
    return real_.terminal.enter_echo_off();
  }
  void restore_mode() override { real_.terminal.restore_mode(); }

  // DrawingQueue.
  void write_drawing(std::string&& bytes) override {
    if (!taken_.output) real_.drawing.write_drawing(std::move(bytes));
  }
  bool drawing_pending() const override { return real_.drawing.drawing_pending(); }
  bool push_drawing() override { return real_.drawing.push_drawing(); }
  void finish_drawing() override { real_.drawing.finish_drawing(); }
  bool take_dropped_output() override { return real_.drawing.take_dropped_output(); }
  void write_closing(int descriptor, std::string_view bytes) override {
    if (!(descriptor == kStandardOutput && taken_.output)) {
      real_.drawing.write_closing(descriptor, bytes);
    }
  }

  // SignalSteps.
  void keep_crash_closing(std::string_view bytes) override {
    if (!taken_.output) real_.signal_steps.keep_crash_closing(bytes);
  }
  void wake_from_signal(bool abandon_writes) override {
    real_.signal_steps.wake_from_signal(abandon_writes);
  }
  void restore_from_signal() override { real_.signal_steps.restore_from_signal(); }

 private:
  TerminalHost real_;
  TakenStreams taken_;
};

// The console as the failure report and the termination see it: with standard output taken
// by the report, a failure is its line on standard error.
class RunTermination final : public TerminationConsole {
 public:
  RunTermination(Console& console, Terminal& terminal, bool report_on_output)
      : console_(console), terminal_(terminal), report_on_output_(report_on_output) {}
  void write_standard_output(std::string_view bytes) override {
    console_.write_standard_output(bytes);
  }
  bool interactive() const override { return console_.interactive(); }
  void show() override { console_.show(); }
  bool wait_for_key() override { return console_.wait_for_key(); }
  void write_failure_report(int number, unsigned call_line) override {
    if (!report_on_output_) return TerminationConsole::write_failure_report(number, call_line);
    terminal_.write(2, failure_line(number, call_line) + "\n");
  }

 private:
  Console& console_;
  Terminal& terminal_;
  bool report_on_output_;
};

// The estimator, and the report of whatever failure ends it.
void run_estimator(void (*estimator)(), Console& run, TerminationConsole& console) {
  try {
    estimator();
  } catch (const ProgramEnd&) {
    // end_program closed the files.
  } catch (const Failure& failure) {
    fatal_error(console, open_files(), failure.number(), failure.call_line());
  } catch (const Break&) {
    run_termination(console, open_files(), run.break_call_line());
  } catch (const std::bad_alloc&) {
    fatal_error(console, open_files(), failure::kOutOfStringSpace, current_call_line());
  }
}

}  // namespace

int run_program(TerminalHost terminal, ProcessSignals& signals, OpenFiles& files,
                void (*estimator)(), const std::vector<std::string>& given_answers,
                TakenStreams taken) {
  TakenStreamsTerminal taken_terminal(terminal, taken);
  const TerminalHost seen =
      taken.input || taken.output
          ? TerminalHost(taken_terminal, terminal.clock, taken_terminal, taken_terminal)
          : terminal;
  Console console(seen);
  RunTermination termination(console, terminal.terminal, taken.output);
  console.give_answers(given_answers);
  {
    Run run(console, files, signals);
    console.start_up();
    try {
      run_estimator(estimator, console, termination);
    } catch (const EndingSignal& ending) {
      // Unwound out of whatever the signal interrupted: every file closed, the terminal
      // restored, then death by the signal.
      run_termination(termination, open_files(), current_call_line(), false);
      console.finish();
      signals.die_by(ending.signal);
    }
    console.finish();
  }
  // A signal that came while the last drawing waited for the terminal: the work is done and
  // the terminal restored, and the run still ends by it.
  if (const int signal = ending_signal_received(); signal != 0) signals.die_by(signal);
  return 0;
}

}  // namespace vx
