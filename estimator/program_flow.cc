// The run from start to end: the banner, the directory listing, the two prompts, the two
// channels, the table head, one line handling for every log line, the table foot and the end.
#include "console_layer/services/services.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

const Text kTitleLine = "V E L D O R A X";
const Text kNameLine = "A Long Distance Phone Bill Estimator";
const Text kAuthorLine = "Written by the VELDORAX team v1.0";
const Text kRightsLine = "(C) VELDORAX team.";

const Text kExitHint = "<ENTER> alone to exit these prompts.";
const Text kLogPrompt = "Filename to  Read: ";
const Text kPrinterHint = "Use LPTx: for printer where x is 1 or 2";
const Text kReportPrompt = "Filename to Write: ";

// One banner line at its centre column, which is kept in `column`.
void show_banner_line(const Text& text, float& column) {
  banner_text = text;
  column = centre_column();
  tab_to(round_half_even(column));
  put_line(banner_text);
}

}  // namespace

void run_estimator() {
  clear_screen();
  show_banner_line(kTitleLine, banner_centre_1);
  show_banner_line(kNameLine, banner_centre_2);
  show_banner_line(kAuthorLine, banner_centre_3);
  show_banner_line(kRightsLine, banner_centre_4);
  put_line("");
  list_directory("");

  put_line("");
  put_line(kExitHint);
  put_line("");
  log_name = read_line_prompted(kLogPrompt);
  if (log_name == Text()) end_program();

  put_line("");
  put_line(kPrinterHint);
  put_line("");
  report_name = read_line_prompted(kReportPrompt);
  if (report_name == Text()) end_program();

  // The log first: a missing log ends the run before the report is touched, and the report is
  // then checked against the open log.
  open_for_input(log_name, kLogChannel);
  open_for_output(report_name, kReportChannel);

  write_table_head();
  while (at_end(kLogChannel) != -1) {
    log_line = read_line(kLogChannel);
    line_handling();
  }
  table_foot();

  close_all();
  end_program();
}

void table_foot() {
  compute_summary();
  write_table_foot();
}

}  // namespace vx
