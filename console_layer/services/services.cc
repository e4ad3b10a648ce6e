// The screen, keyboard and file services as the estimator calls them: each records its
// caller's line for the failure report and hands the work to the installed console or table
// of open files (but for the log's reads that cannot fail, below). The ending signals are
// acted on before every file read.
#include "console_layer/services/services.h"

#include "console_layer/console/run.h"
#include "console_layer/face/layer.h"
#include "console_layer/files/input_file.h"

namespace vx {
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

// Speed: the log's reads are answered from its block inline where they cannot fail, so they
// need no call site; every other read records it and goes through the table of open files.
int at_end(int file_number, CallSite site) {
  between_statements();
  OpenFiles& files = open_files();
  if (const InputFile* reader = files.kept_reader(file_number);
      reader != nullptr && reader->byte_at_hand()) {
    return 0;
  }
  const SiteScope scope(site);
  return files.at_end(file_number) ? -1 : 0;
}

TextView read_line(int file_number, CallSite site) {
  between_statements();
  OpenFiles& files = open_files();
  if (InputFile* reader = files.kept_reader(file_number)) {
    if (TextView line; reader->common_line(line)) return line;
  }
  const SiteScope scope(site);
  return files.read_line(file_number);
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
