// The named devices a user can type: a name of at least five bytes whose fifth byte is ":"
// and whose first four are, in any case, KYBD, SCRN, CONS, COM1, COM2, LPT1, LPT2, LPT3 or
// PIPE. What follows the colon is the device's option text; a printer takes the empty
// option, blanks, or BIN with blanks around it allowed (binary printing), and raises
// failure 64 for any other.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_NAMED_DEVICES_H_
#define VELDORAX_CONSOLE_LAYER_FILES_NAMED_DEVICES_H_

#include <optional>
#include <string_view>

namespace vx {

// The device kinds with the codes of the open-file record (a disk file is 0).
enum class Device : int {
  kDisk = 0,
  kKeyboard = -1,
  kScreen = -2,
  kConsole = -3,
  kCom1 = -4,
  kCom2 = -5,
  kPrinter1 = -6,
  kPrinter2 = -7,
  kPrinter3 = -8,
  kPipe = -9,
};

struct DeviceName {
  Device device;
  std::string_view option;  // the bytes after the colon
};

// The device a name names, or nothing for a name that is not a device name.
std::optional<DeviceName> device_name(std::string_view name);

// 0 to 2 for the printers, -1 for any other device.
int printer_index(Device device);

// True for the option BIN, false for an empty or blank option; failure 64 otherwise.
bool printer_binary(std::string_view option);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_NAMED_DEVICES_H_
