#include "console_layer/console/fatal_error.h"

#include "console_layer/failure/failure.h"

namespace vx {
namespace {

// A close that fails frees its file number before it raises, so every pass closes at least
// one file; the bound only guards against a table that breaks that promise.
constexpr int kMaxClosePasses = 1024;

}  // namespace

void TerminationConsole::write_failure_report(int number, unsigned call_line) {
  write_standard_output(failure_report(number, call_line));
}

std::string failure_line(int number, unsigned call_line) {
  std::string report(failure_message(number));
  report.append(" in ");
  report.append("module ");
  report.append("VELDORAX");
  report.append(" at address ");
  report.append(failure_location(call_line));
  return report;
}

std::string failure_report(int number, unsigned call_line) {
  return "\r\n" + failure_line(number, call_line) + "\r\n";
}

void fatal_error(TerminationConsole& console, OpenFiles& files, int number, unsigned call_line) {
  console.show();
  console.write_failure_report(number, call_line);
  run_termination(console, files, call_line);
}

void run_termination(TerminationConsole& console, OpenFiles& files, unsigned call_line,
                     bool key_wait) {
  for (int pass = 0; pass < kMaxClosePasses; ++pass) {
    try {
      const SiteScope scope{CallSite(call_line)};
      files.close_all();
      break;
    } catch (const Failure& failure) {
      console.write_failure_report(failure.number(), failure.call_line());
    }
  }
  if (key_wait && console.interactive()) {
    console.write_standard_output("\r\nHit any key to return to system");
    if (!console.wait_for_key()) console.write_standard_output("\r\n");
  }
  console.show();
}

}  // namespace vx
