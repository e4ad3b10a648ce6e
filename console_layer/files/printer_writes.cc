/*
 * Feeds a printer port in a loop until the bytes run out, an error comes back or the port stays
 * idle too long.
 */
#include "console_layer/files/printer_writes.h"

#include <cerrno>

#include "console_layer/files/errno_failures.h"

namespace vx {

int write_to_printer(PrinterPort& port, std::string_view bytes) {
  std::int64_t last_progress = port.now_milliseconds();
  while (!bytes.empty()) {
    const long n = port.try_write(bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // A partial write restarts the idle clock, so a slow printer may take longer than the limit
      // in total.
      last_progress = port.now_milliseconds();
      continue;
    }
    if (n == 0 || n == -EAGAIN) {
      const std::int64_t idle = port.now_milliseconds() - last_progress;
      if (idle >= kPrinterNoProgressMilliseconds) {
        return failure_for_errno(HostOperation::kWritePrinter, ETIMEDOUT);
      }
      // Waits no longer than what is left of the limit: after 12000 ms idle, at most 18000 ms.
      port.wait(static_cast<int>(kPrinterNoProgressMilliseconds - idle));
      continue;
    }
    return failure_for_errno(HostOperation::kWritePrinter, static_cast<int>(-n));
  }
  return 0;
}

}  // namespace vx
