// The screen, keyboard and file services as the estimator calls them: each records its
// caller's line for the failure report and hands the work to the installed console or table
// of open files. The ending signals are acted on before every file read.
#include "console_layer/services.h"

#include "console_layer/console/signals.h"
#include "console_layer/files/input_file.h"
#include "console_layer/layer.h"

namespace vx {
namespace {

// The reader through which the file number can be served without the table, or nullptr. Only
// while poll_signals has no work (its own test, which counts the poll), as the direct way
// does not poll.
InputFile* direct_reader(int file_number) {
  if (poll_has_work()) return nullptr;
  return open_files().direct_reader(file_number);
}

// The ways through the table, apart so that the direct ways stay short.
[[gnu::noinline]] int at_end_through_table(int file_number, CallSite site) {
  const SiteScope scope(site);
  poll_signals();
  return open_files().at_end(file_number) ? -1 : 0;
}

[[gnu::noinline]] void read_line_through_table(Text& line, int file_number, CallSite site) {
  const SiteScope scope(site);
  poll_signals();
  if (InputFile* const reader = open_files().direct_reader(file_number)) {
    reader->read_line_into(line);
  } else {
    line = open_files().read_line(file_number);
  }
}

}  // namespace

void clear_screen(CallSite site) {
  const SiteScope scope(site);
  console_services().clear_screen();
}

Text read_line_prompted(const Text& prompt, CallSite site) {
  const SiteScope scope(site);
  return console_services().read_line_prompted(prompt);
}

void list_directory(const Text& pattern, CallSite site) {
  const SiteScope scope(site);
  open_files().list_directory(pattern);
}

void open_for_input(const Text& name, int file_number, CallSite site) {
  const SiteScope scope(site);
  open_files().open_for_input(name, file_number);
}

void open_for_output(const Text& name, int file_number, CallSite site) {
  const SiteScope scope(site);
  open_files().open_for_output(name, file_number);
}

// Most calls are answered from the block of the file last read: a byte still in it, or an
// ordinary line wholly in it. Anything else goes through the table, which raises the failures.
int at_end(int file_number, CallSite site) {
  const InputFile* const reader = direct_reader(file_number);
  if (reader != nullptr && reader->holds_bytes()) return 0;
  return at_end_through_table(file_number, site);
}

Text read_line(int file_number, CallSite site) {
  Text line;
  InputFile* const reader = direct_reader(file_number);
  if (reader == nullptr || !reader->read_ordinary_line(line)) {
    read_line_through_table(line, file_number, site);
  }
  return line;
}

void close_all(CallSite site) {
  const SiteScope scope(site);
  open_files().close_all();
}

void end_program(CallSite site) {
  const SiteScope scope(site);
  open_files().close_all();
  throw ProgramEnd{};
}

}  // namespace vx
