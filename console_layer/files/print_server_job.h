// A printer's document as a job of the print server: the bytes that the printer would get,
// sent as the job's text or, in BIN mode, raw, and the job finished at close. The text is UTF-8:
// each code page 437 byte becomes its glyph; CR, LF and the form feed stay controls; and a form
// feed with nothing after it but line ends is held back until something else comes, so that a
// form feed that ends the job is dropped with the line end after it (the end of the job ends
// its page, and no blank page follows). The server's results become failures: no server, or
// no destination for the printer, 68; a job it refuses, or bytes that do not reach it, 57; a
// server that takes nothing for 30 seconds, 24.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_PRINT_SERVER_JOB_H_
#define VELDORAX_CONSOLE_LAYER_FILES_PRINT_SERVER_JOB_H_

#include <memory>
#include <string>
#include <string_view>

#include "console_layer/host/print_queues.h"

namespace vx {

// The job's text of a printer's bytes, written in pieces.
class PrintJobText {
 public:
  // Appends the text of `bytes` to `out`, less what is held back.
  void convert(std::string_view bytes, std::string& out);
  // What is held back: a form feed and the line ends after it, dropped if the job ends here.
  const std::string& held() const { return held_; }

 private:
  std::string held_;
};

// The failure number of a print-server result other than kDone.
int print_server_failure(QueueResult result);

class PrintServerJob {
 public:
  // The job of printer `index` (0 to 2) on `queues`, titled after the printer; raises the
  // failure when the server does not start it.
  static std::unique_ptr<PrintServerJob> start(PrintQueues& queues, int index, bool binary);

  PrintServerJob(std::unique_ptr<PrintJob> job, bool binary)
      : job_(std::move(job)), binary_(binary) {}

  // Sends the printer's bytes: 0, or the failure number, after which the job is cancelled and
  // takes nothing more.
  int write(std::string_view printer_bytes);
  // Finishes the job: 0, or the failure number.
  int finish();

 private:
  std::unique_ptr<PrintJob> job_;  // until finished or failed
  PrintJobText text_;
  bool binary_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_PRINT_SERVER_JOB_H_
