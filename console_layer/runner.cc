#include "console_layer/runner.h"

#include <new>

#include "console_layer/console/console.h"
#include "console_layer/console/fatal_error.h"
#include "console_layer/console/line_input.h"
#include "console_layer/console/run.h"
#include "console_layer/console/signals.h"
#include "console_layer/layer.h"
#include "console_layer/services.h"

namespace vx {
namespace {

// The terminal as a console sees it when the files of the run have taken standard input or
// standard output: a taken stream is no terminal and is never read or written through here.
class TakenStreamsTerminal final : public Terminal {
 public:
  TakenStreamsTerminal(Terminal& real, TakenStreams taken) : real_(real), taken_(taken) {}

  bool is_terminal(int descriptor) override {
    if (descriptor == kStandardInput && taken_.input) return false;
    if (descriptor == kStandardOutput && taken_.output) return false;
    return real_.is_terminal(descriptor);
  }
  void write(int descriptor, std::string_view bytes) override {
    if (!(descriptor == kStandardOutput && taken_.output)) real_.write(descriptor, bytes);
  }
  void write_drawing(std::string&& bytes) override {
    if (!taken_.output) real_.write_drawing(std::move(bytes));
  }
  bool drawing_pending() const override { return real_.drawing_pending(); }
  bool push_drawing() override { return real_.push_drawing(); }
  void finish_drawing() override { real_.finish_drawing(); }
  bool take_dropped_output() override { return real_.take_dropped_output(); }
  void write_closing(int descriptor, std::string_view bytes) override {
    if (!(descriptor == kStandardOutput && taken_.output)) real_.write_closing(descriptor, bytes);
  }
  void keep_crash_closing(std::string_view bytes) override {
    if (!taken_.output) real_.keep_crash_closing(bytes);
  }
  int read(char* buffer, int size, int timeout_ms) override {
    if (taken_.input) return kEndOfInput;
    return real_.read(buffer, size, timeout_ms);
  }
  TerminalSize size() override { return real_.size(); }
  bool addresses_cursor() override { return real_.addresses_cursor(); }
  bool enter_raw_mode() override { return !taken_.input && real_.enter_raw_mode(); }
  long take_typed_ahead() override { return taken_.input ? -1 : real_.take_typed_ahead(); }
  // The log typed at the terminal is echoed as the terminal always does.
  bool enter_echo_off() override {
    if (taken_.output || (taken_.input && real_.is_terminal(kStandardInput))) return false;
    return real_.enter_echo_off();
  }
  void restore_mode() override { real_.restore_mode(); }
  std::int64_t now_ms() override { return real_.now_ms(); }
  void sleep_ms(int milliseconds) override { real_.sleep_ms(milliseconds); }
  void wake_from_signal(bool abandon_writes) override { real_.wake_from_signal(abandon_writes); }
  void restore_from_signal() override { real_.restore_from_signal(); }

 private:
  Terminal& real_;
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

int run_program(Terminal& terminal, ProcessSignals& signals, OpenFiles& files, void (*estimator)(),
                const std::vector<std::string>& given_answers, TakenStreams taken) {
  TakenStreamsTerminal console_terminal(terminal, taken);
  Terminal& seen = taken.input || taken.output ? console_terminal : terminal;
  Console console(seen);
  RunTermination termination(console, terminal, taken.output);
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
