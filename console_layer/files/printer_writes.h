// Writing to a printer: all the bytes handed over, waiting while the printer takes none,
// failure 24 once it has made no progress for 30 seconds, and the printer's own errors
// through the errno table.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_PRINTER_WRITES_H_
#define VELDORAX_CONSOLE_LAYER_FILES_PRINTER_WRITES_H_

#include <cstdint>
#include <string_view>

#include "console_layer/host/printer_port.h"

namespace vx {

// The time without progress after which a printer is not ready.
inline constexpr std::int64_t kPrinterNoProgressMilliseconds = 30000;

// Hands all the bytes to the printer: 0 when they went, else the failure number (24 after
// 30 seconds without progress, or the number of the printer's error).
int write_to_printer(PrinterPort& port, std::string_view bytes);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_PRINTER_WRITES_H_
