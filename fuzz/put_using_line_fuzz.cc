// put_using_line on arbitrary finite singles, through the charge field "###.##" or the
// seven fields of the summary row. Each field's text must read back through text_value as
// the value rounded half up at the field's last decimal place on its 16-digit form (worked
// out here by decimal string arithmetic on the C library's digits), must carry a "-" exactly
// for a negative value, and must have the field's width unless it carries the "%" mark, in
// which case the number behind the mark is wider than the field.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/face/output_channel.h"
#include "console_layer/text/digit_field.h"
#include "console_layer/text/text.h"
#include "console_layer/text/text_value.h"

namespace {

struct Field {
  int width;
  int decimals;
};

constexpr char kChargeFormat[] = "###.##";
constexpr char kSummaryFormat[] =
    "\xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 "
    "###########.## \xB3";
constexpr Field kCharge = {6, 2};
constexpr Field kSummary[] = {{7, 0}, {7, 2}, {7, 0}, {7, 2}, {7, 0}, {7, 2}, {14, 2}};

[[noreturn]] void fail(const char* what, std::string_view text, float value) {
  std::fprintf(stderr, "%s: field \"%.*s\" for %.9g (%a)\n", what, static_cast<int>(text.size()),
               text.data(), static_cast<double>(value), static_cast<double>(value));
  std::abort();
}

// The value rounded half up at `decimals` places, from the 16 significant digits.
double rounded(float value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(static_cast<double>(value)));
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 15);
  const int power_of_first = std::atoi(std::strchr(buf, 'e') + 1);
  const int keep = power_of_first + decimals + 1;  // digits of |value| * 10^decimals
  std::string whole;
  char next = '0';
  if (keep > 0) {
    for (int k = 0; k < keep; ++k) whole += k < 16 ? digits[static_cast<std::size_t>(k)] : '0';
    if (keep < 16) next = digits[static_cast<std::size_t>(keep)];
  } else if (keep == 0) {
    next = digits[0];
  }
  if (value == 0.0f) next = '0';
  if (whole.empty()) whole = "0";
  if (next >= '5') {
    std::size_t k = whole.size();
    while (k > 0 && whole[k - 1] == '9') whole[--k] = '0';
    if (k == 0) {
      whole.insert(whole.begin(), '1');
    } else {
      ++whole[k - 1];
    }
  }
  whole += "e-" + std::to_string(decimals);
  const double magnitude = std::strtod(whole.c_str(), nullptr);
  return value < 0 ? -magnitude : magnitude;
}

void check_field(std::string_view text, const Field& field, float value) {
  std::string_view number = text;
  const bool marked = !text.empty() && text[0] == '%';
  if (marked) number.remove_prefix(1);
  if (marked ? static_cast<int>(number.size()) <= field.width
             : static_cast<int>(text.size()) != field.width) {
    fail("wrong width", text, value);
  }
  if ((number.find('-') != std::string_view::npos) != (value < 0)) fail("wrong sign", text, value);
  if (vx::text_value(vx::Text(number)) != rounded(value, field.decimals)) {
    fail("wrong value", text, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const bool summary = (data[0] & 1) != 0;
  const std::size_t count = summary ? 7 : 1;
  if (size != 1 + count * sizeof(float)) return -1;
  std::vector<float> values(count);
  std::memcpy(values.data(), data + 1, count * sizeof(float));
  for (const float v : values) {
    if (!std::isfinite(v)) return -1;
  }

  vx::MemoryChannel channel;
  vx::put_using_line(channel, vx::Text(summary ? kSummaryFormat : kChargeFormat), values);
  std::string_view line = channel.bytes();
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
    fail("no line end", line, values[0]);
  }
  line.remove_suffix(2);
  if (!summary) {
    check_field(line, kCharge, values[0]);
    return 0;
  }
  // "\xB3 " field " \xB3 " field ... " \xB3": the cells between the strokes.
  if (line.empty() || line[0] != '\xB3' || line.back() != '\xB3') {
    fail("strokes missing", line, values[0]);
  }
  line.remove_prefix(1);
  for (std::size_t k = 0; k < 7; ++k) {
    const std::size_t stroke = line.find('\xB3');
    if (stroke == std::string_view::npos || stroke < 2) fail("cell missing", line, values[k]);
    const std::string_view cell = line.substr(0, stroke);
    if (cell.front() != ' ' || cell.back() != ' ') fail("cell not blank-bounded", cell, values[k]);
    check_field(cell.substr(1, cell.size() - 2), kSummary[k], values[k]);
    line.remove_prefix(stroke + 1);
  }
  if (!line.empty()) fail("bytes after the row", line, values[6]);
  return 0;
}
