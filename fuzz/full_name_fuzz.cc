// Full-name forming on arbitrary names, with the current directory taken from the first
// bytes: it gives a full name of at most 129 bytes that starts with a drive, ":" and "\",
// holds no lower-case letter, no forbidden byte, no "." or ".." component and at most one
// dot per component, or stops only through a Failure numbered 64 (bad name) or 68 (a drive
// that cannot be asked). The device-name test and the printer option check run on the same
// bytes; the option check may stop only with 64.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console_layer/failure/failure.h"
#include "console_layer/files/full_name.h"
#include "console_layer/files/named_devices.h"

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check(const vx::FullName& full) {
  const std::string& t = full.text;
  if (t.size() < 3 || t.size() > vx::FullName::kMaxLength) fault("length", t);
  if (t[0] != full.drive || t[1] != ':' || t[2] != '\\') fault("start", t);
  for (std::size_t i = 3; i < t.size(); ++i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if ((b >= 'a' && b <= 'z') || b < 0x20 || b == '/' ||
        std::string_view("\"+,:;<=>[]|").find(static_cast<char>(b)) != std::string_view::npos) {
      fault("byte", t);
    }
  }
  for (std::size_t i = 0; i < full.components.size(); ++i) {
    const std::string& c = full.components[i];
    if (c.empty() && i + 1 != full.components.size()) fault("empty component", t);
    if (c == "." || c == ".." || (!c.empty() && c.front() == '.')) fault("dot component", t);
    if (c.find('.') != c.rfind('.')) fault("two dots", t);
    const auto dot = c.find('.');
    if (dot != std::string::npos && c.size() - dot - 1 > 4) fault("extension", t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the current directory; the rest is the name.
  static const std::string_view kDirectories[] = {"\\", "\\HOME\\USER", "\\A\\B\\C\\D\\E",
                                                  "\\VERYLONG.NAM\\X~1"};
  const std::string_view directory =
      size == 0 ? kDirectories[0] : kDirectories[data[0] % std::size(kDirectories)];
  const std::string_view name = size == 0 ? bytes : bytes.substr(1);
  try {
    const vx::FullName full = vx::form_full_name(name, [&](char drive) -> std::string {
      if (drive != 'C') vx::raise_failure(vx::failure::kDeviceUnavailable);
      return std::string(directory);
    });
    check(full);
  } catch (const vx::Failure& f) {
    if (f.number() != vx::failure::kBadFileName && f.number() != vx::failure::kDeviceUnavailable) {
      std::fprintf(stderr, "form_full_name raised failure %d\n", f.number());
      std::abort();
    }
  }
  if (const auto device = vx::device_name(name)) {
    try {
      vx::printer_binary(device->option);
    } catch (const vx::Failure& f) {
      if (f.number() != vx::failure::kBadFileName) std::abort();
    }
  }
  return 0;
}
