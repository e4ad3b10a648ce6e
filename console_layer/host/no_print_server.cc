// Built where the print server's client library is not installed: there are no print-server
// destinations, and the printers are their device nodes alone.
#include "console_layer/host/print_queues.h"

namespace vx {

std::unique_ptr<PrintQueues> make_print_server_queues(const std::string&,
                                                      std::chrono::milliseconds) {
  return nullptr;
}

}  // namespace vx
