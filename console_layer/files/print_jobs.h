// What a printer that is a print-server job is sent: plain text in UTF-8. Each code page 437
// byte becomes its glyph; CR, LF and the form feed stay controls. A form feed with nothing
// after it but line ends is held back until something else comes, so a form feed that ends the
// job is dropped with the line end after it: the end of the job ends its page, and no blank
// page follows. And the failures of the print server: none there, or no destination for the
// printer, is 68; a job it refuses, or bytes that do not reach it, 57.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_PRINT_JOBS_H_
#define VELDORAX_CONSOLE_LAYER_FILES_PRINT_JOBS_H_

#include <string>
#include <string_view>

#include "console_layer/host/print_queues.h"

namespace vx {

class JobText {
 public:
  // Appends the text of `bytes` to `out`, less what is held back.
  void convert(std::string_view bytes, std::string& out);
  // What is held back: a form feed and the line ends after it, dropped if the job ends here.
  const std::string& held() const { return held_; }

 private:
  std::string held_;
};

// The failure number of a print-server result other than kDone.
int failure_for_queue_result(QueueResult result);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_PRINT_JOBS_H_
