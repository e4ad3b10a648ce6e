// A console for the termination (fatal_error, run_termination) that keeps what it writes on
// standard output; with `marks`, its steps too: "<show>" where the terminal is brought up to
// date and "<key>" where the key is waited for.
#ifndef VELDORAX_TESTING_TERMINATION_RECORDER_H_
#define VELDORAX_TESTING_TERMINATION_RECORDER_H_

#include <string>
#include <string_view>

#include "console_layer/console/fatal_error.h"

namespace vx {

class TerminationRecorder : public TerminationConsole {
 public:
  explicit TerminationRecorder(bool interactive = false, bool marks = false)
      : interactive_(interactive), marks_(marks) {}
  void write_standard_output(std::string_view bytes) override { out.append(bytes); }
  bool interactive() const override { return interactive_; }
  void show() override {
    if (marks_) out.append("<show>");
  }
  bool wait_for_key() override {
    if (marks_) out.append("<key>");
    return key_echo_ends_line;
  }

  std::string out;
  // What wait_for_key says: the terminal's echo of the key ended the line (line mode).
  bool key_echo_ends_line = false;

 private:
  bool interactive_;
  bool marks_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_TERMINATION_RECORDER_H_
