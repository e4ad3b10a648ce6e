// In-memory stand-ins for the two halves of the layer, for the estimator's tests: a table of
// open files whose logs are lists of lines and whose report is a MemoryChannel, and the
// console in memory (testing/memory_console.h), whose prompts take scripted
// answers. A TestLayer installs both, puts the estimator's globals back to their start
// values, and removes both again when it goes.
#ifndef VELDORAX_TESTING_TEST_LAYER_H_
#define VELDORAX_TESTING_TEST_LAYER_H_

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "console_layer/face/layer.h"
#include "console_layer/face/output_channel.h"
#include "console_layer/services/services.h"
#include "estimator/estimator.h"
#include "testing/memory_console.h"

namespace vx::fakes {

// Open files over named in-memory logs. Every call is noted in `events`, in order.
class FakeOpenFiles : public OpenFiles {
 public:
  // The logs that exist, by the name typed; any other name is failure 53 for input.
  std::map<std::string, std::vector<std::string>> logs;
  // The report, a disk file of width 255 unless a test makes it narrower (a printer).
  MemoryChannel report{OutputChannel::kNoLimit};
  std::vector<std::string> events;
  int end_tests = 0;
  int reads = 0;

  void open_for_input(const Text& name, int file_number) override {
    events.push_back("input " + std::string(name.view()) + " " + std::to_string(file_number));
    const auto log = logs.find(std::string(name.view()));
    if (log == logs.end()) raise_failure(failure::kFileNotFound);
    input_name_ = name;
    input_number_ = file_number;
    lines_ = log->second;
    next_ = 0;
  }
  void open_for_output(const Text& name, int file_number) override {
    events.push_back("output " + std::string(name.view()) + " " + std::to_string(file_number));
    if (input_number_ != 0 && name == input_name_) raise_failure(failure::kFileAlreadyOpen);
    output_number_ = file_number;
  }
  bool at_end(int file_number) override {
    if (file_number != input_number_) raise_failure(failure::kBadFileNameOrNumber);
    ++end_tests;
    return next_ == lines_.size();
  }
  TextView read_line(int file_number) override {
    if (file_number != input_number_) raise_failure(failure::kBadFileNameOrNumber);
    if (next_ == lines_.size()) raise_failure(failure::kInputPastEndOfFile);
    ++reads;
    return TextView(lines_[next_++]);
  }
  void list_directory(const Text& pattern) override {
    events.push_back("list " + std::string(pattern.view()));
    put_line(console_services().screen_channel(), "C:\\CALLS");
  }
  OutputChannel& output_channel(int file_number) override {
    if (file_number == output_number_) return report;
    if (file_number == input_number_) raise_failure(failure::kBadFileMode);
    raise_failure(failure::kBadFileNameOrNumber);
  }
  void close_all() override {
    events.push_back("close_all");
    input_number_ = 0;
    output_number_ = 0;
  }

 private:
  Text input_name_;
  int input_number_ = 0;
  int output_number_ = 0;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Puts every variable of the estimator back to its start value.
inline void reset_estimator_variables() {
  banner_text = Text();
  banner_centre_1 = banner_centre_2 = banner_centre_3 = banner_centre_4 = 0;
  log_name = report_name = log_line = Text();
  call_time = call_date = bbs_name = phone_number = elapsed_text = minutes_text = Text();
  call_charge = ld_call_count = ld_minutes_total = 0;
  extra_minutes_cost = approx_billing = hours_total = 0;
}

// Both fakes, installed for the lifetime of the object, over fresh estimator variables.
struct TestLayer {
  FakeOpenFiles files;
  MemoryConsole console;

  TestLayer() {
    reset_estimator_variables();
    install_open_files(&files);
    install_console_services(&console);
  }
  ~TestLayer() {
    install_open_files(nullptr);
    install_console_services(nullptr);
  }
  TestLayer(const TestLayer&) = delete;
  TestLayer& operator=(const TestLayer&) = delete;

  // Opens the report channel alone, for tests of the writers.
  void open_report() { files.open_for_output("REPORT.TXT", kReportChannel); }

  // The whole run; returns normally at end_program and lets a failure through.
  void run() {
    try {
      run_estimator();
    } catch (const ProgramEnd&) {
    }
  }
};

}  // namespace vx::fakes

#endif  // VELDORAX_TESTING_TEST_LAYER_H_
