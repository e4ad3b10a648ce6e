// The printers as the file layer reaches them: a table that opens printer 1, 2 or 3 (or
// tells that it is not there, and whether it has a device at all), and a port that takes
// bytes without waiting and can wait for the printer. DevicePrinters opens the kernel's
// printer device nodes (one that is a terminal with its output processing off while a port is
// open on it); tests hand the layer a pseudo-terminal's path or a fake port.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_PRINTER_PORT_H_
#define VELDORAX_CONSOLE_LAYER_HOST_PRINTER_PORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Hands bytes to the printer without waiting: the number it took, or -errno (-EAGAIN
  // when it can take none now).
  virtual long try_write(const char* bytes, std::size_t size) = 0;
  // Waits at most `milliseconds` for the printer to take bytes again.
  virtual void wait(int milliseconds) = 0;
  // A steady clock, in milliseconds.
  virtual std::int64_t now_milliseconds() = 0;
};

class Printers {
 public:
  virtual ~Printers() = default;
  // Printer 0, 1 or 2 opened for writing, or nullptr when it is not available.
  virtual std::unique_ptr<PrinterPort> open(int index) = 0;
  // Whether printer 0, 1 or 2 has a device, available or not. Where it has none, the print
  // server may stand in for it.
  virtual bool has_device(int) { return true; }
};

// Printers at device paths: for each printer the paths to try, the first that exists is
// used. The printer is available when that path is a character device that opens for
// writing; it has a device when one of its paths exists.
class DevicePrinters : public Printers {
 public:
  using Paths = std::array<std::vector<std::string>, 3>;

  // /dev/lp0 to /dev/lp2, or /dev/usb/lp0 to /dev/usb/lp2 where those exist instead.
  static Paths host_paths();

  explicit DevicePrinters(Paths paths) : paths_(std::move(paths)) {}
  std::unique_ptr<PrinterPort> open(int index) override;
  bool has_device(int index) override;

 private:
  Paths paths_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_PRINTER_PORT_H_
