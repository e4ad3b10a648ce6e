/*
 * Matches the four bytes before the colon against a fixed table and passes on the rest unexamined.
 * A bad printer option therefore raises nothing in device_name, only once printer_binary reads it.
 */
#include "console_layer/files/named_devices.h"

#include <array>

#include "console_layer/failure/failure.h"

namespace vx {
namespace {

struct Entry {
  std::string_view name;
  Device device;
};

// Each name must have four bytes, in capitals: the match reads exactly four and folds only the
// typed side.
constexpr std::array kDevices{
    Entry{"KYBD", Device::kKeyboard}, Entry{"SCRN", Device::kScreen},
    Entry{"CONS", Device::kConsole},  Entry{"COM1", Device::kCom1},
    Entry{"COM2", Device::kCom2},     Entry{"LPT1", Device::kPrinter1},
    Entry{"LPT2", Device::kPrinter2}, Entry{"LPT3", Device::kPrinter3},
    Entry{"PIPE", Device::kPipe},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// "lpt1: bin" gives kPrinter1 with the option " bin", a view into the caller's bytes, valid only
// as long as they are.
std::optional<DeviceName> device_name(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  for (const Entry& e : kDevices) {
    bool same = true;
    for (std::size_t i = 0; i < 4; ++i) same = same && upper(name[i]) == e.name[i];
    if (same) return DeviceName{e.device, name.substr(5)};
  }
  return std::nullopt;
}

int printer_index(Device device) {
  switch (device) {
    case Device::kPrinter1:
      return 0;
    case Device::kPrinter2:
      return 1;
    case Device::kPrinter3:
      return 2;
    default:
      return -1;
  }
}

bool printer_binary(std::string_view option) {
  // For " bin " first is 1 and last is 3, so the word has 3 bytes.
  const auto first = option.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const auto last = option.find_last_not_of(' ');
  const std::string_view word = option.substr(first, last - first + 1);
  if (word.size() == 3 && upper(word[0]) == 'B' && upper(word[1]) == 'I' && upper(word[2]) == 'N') {
    return true;
  }
  raise_failure(failure::kBadFileName);
}

}  // namespace vx
