#include "console_layer/text/digit_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "console_layer/text/number_text.h"

namespace vx {
namespace {

// Mark in front of a number that does not fit its field.
constexpr char kFieldOverflowMark = '%';

// The digits of a value rounded to its field's decimal places: the digit string (empty for a
// value that is or rounds to zero) and the number of digits before the point.
struct RoundedDigits {
  char digits[17];
  int count = 0;
  int before_point = 0;  // N: 0 or less for a value below 1, and 0 for zero
};

RoundedDigits round_half_up(const DecimalDigits& d, int decimal_places) {
  RoundedDigits r;
  const bool zero = d.count == 1 && d.digits[0] == '0';
  if (zero) return r;
  r.before_point = d.point();
  const int keep = r.before_point + decimal_places;
  if (keep < 0) {
    r.before_point = 0;
    return r;
  }
  if (keep >= d.count) {
    std::copy(d.digits, d.digits + d.count, r.digits);
    r.count = d.count;
    return r;
  }
  std::copy(d.digits, d.digits + keep, r.digits);
  r.count = keep;
  if (d.digits[keep] < '5') {
    if (keep == 0) r.before_point = 0;  // every digit lay below the last place
    return r;
  }
  int k = keep - 1;
  while (k >= 0 && r.digits[k] == '9') r.digits[k--] = '0';
  if (k >= 0) {
    ++r.digits[k];
  } else {
    // The carry ran out of the first digit (or there was none kept): the string "1".
    r.digits[0] = '1';
    r.count = 1;
    ++r.before_point;
  }
  return r;
}

void append_not_finite(std::string& out, float value) {
  // A field has no digits for these: they are written as overflowing figures so that they
  // cannot pass for a number.
  out += kFieldOverflowMark;
  if (std::isnan(value)) {
    out += "NaN";
  } else {
    out += value < 0 ? "-Inf" : "Inf";
  }
}

}  // namespace

void append_field_text_anew(std::string& out, const DigitField& field, float value) {
  if (!std::isfinite(value)) {
    append_not_finite(out, value);
    return;
  }
  const DecimalDigits d = decimal_digits(static_cast<double>(value));
  const RoundedDigits r = round_half_up(d, field.decimal_places);
  const int n = r.before_point;
  const int needed = std::max(n, 0) + (d.negative ? 1 : 0);
  bool zero_before_point = false;
  if (needed <= field.integer_places) {
    int fill = field.integer_places - needed;
    if (n <= 0 && fill >= 1) {
      --fill;
      zero_before_point = true;
    }
    out.append(static_cast<std::size_t>(fill), ' ');
  } else {
    // Any number of places beyond the field takes the same form: the mark, then the number
    // with no fill.
    out += kFieldOverflowMark;
  }
  if (d.negative) out += '-';
  int next = 0;  // next digit of the string to write
  for (; next < n; ++next) out += next < r.count ? r.digits[next] : '0';
  if (zero_before_point) out += '0';
  if (!field.point) return;
  out += '.';
  int written = 0;
  if (n < 0) {
    written = std::min(-n, field.decimal_places);
    out.append(static_cast<std::size_t>(written), '0');
  }
  for (; next < r.count && written < field.decimal_places; ++next, ++written) {
    out += r.digits[next];
  }
  out.append(static_cast<std::size_t>(field.decimal_places - written), '0');
}

namespace {

// The texts of recent fields by value and field shape. A report writes the same few values
// again and again (a charge comes from a whole count of minutes, and each goes to the screen
// and to the report), so most fields are copied from here instead of worked out anew. The
// text is a function of the key alone; a text too long for an entry is not kept.
class FieldTextCache {
 public:
  // The entry for the key, or nullptr when it is not kept.
  std::string_view find(std::uint64_t key) const {
    const Entry& e = entries_[slot(key)];
    if (e.length == 0 || e.key != key) return {};
    return std::string_view(e.bytes, e.length);
  }
  void keep(std::uint64_t key, std::string_view text) {
    if (text.empty() || text.size() > sizeof(Entry::bytes)) return;
    Entry& e = entries_[slot(key)];
    e.key = key;
    e.length = static_cast<std::uint8_t>(text.size());
    std::memcpy(e.bytes, text.data(), text.size());
  }

 private:
  static constexpr std::size_t kEntries = 512;
  struct Entry {
    std::uint64_t key = 0;
    std::uint8_t length = 0;  // 0: empty
    char bytes[47];
  };
  static std::size_t slot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 55) % kEntries;
  }
  std::array<Entry, kEntries> entries_{};
};

// Zero-filled with the program image: nothing runs to make it.
constinit FieldTextCache field_text_cache;

// The key of the cache: the value's bits, and the field's places (each below 2^14 here, as a
// format is a text; wider fields are worked out every time and have no key).
// The key's field half, which a parsed format keeps.
bool field_key_bits(const DigitField& field, std::uint64_t* bits) {
  if (field.integer_places < 0 || field.integer_places >= (1 << 14) || field.decimal_places < 0 ||
      field.decimal_places >= (1 << 14)) {
    return false;
  }
  *bits = (static_cast<std::uint64_t>(field.integer_places) << 18) |
          (static_cast<std::uint64_t>(field.point ? 1 : 0) << 17) |
          (static_cast<std::uint64_t>(field.decimal_places) << 1) | 1u;
  return true;
}

std::uint64_t key_of(std::uint64_t field_bits, float value) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)) << 32) | field_bits;
}

bool field_key(const DigitField& field, float value, std::uint64_t* key) {
  std::uint64_t bits;
  if (!field_key_bits(field, &bits)) return false;
  *key = key_of(bits, value);
  return true;
}

}  // namespace

void append_field_text(std::string& out, const DigitField& field, float value) {
  std::uint64_t key;
  if (!field_key(field, value, &key)) {
    append_field_text_anew(out, field, value);
    return;
  }
  FieldTextCache& cache = field_text_cache;
  const std::string_view kept = cache.find(key);
  if (!kept.empty()) {
    out.append(kept);
    return;
  }
  const std::size_t start = out.size();
  append_field_text_anew(out, field, value);
  cache.keep(key, std::string_view(out).substr(start));
}

// Values beyond the format's last field start the format over from its beginning, so that
// every value is written; a format without any field writes its literal text once and the
// values go unwritten, as there is nowhere to put them.
namespace {

// A format cut into its pieces once: the literal bytes before the first field, then each
// field with the literal bytes up to the next field or the format's end.
struct ParsedFormat {
  struct Field {
    DigitField field;
    std::size_t literal_at = 0;
    std::size_t literal_size = 0;
  };
  std::string bytes;
  std::size_t lead_size = 0;
  std::vector<Field> fields;
  // A format of one field alone whose texts the cache keeps: the field half of their key.
  bool lone_kept_field = false;
  std::uint64_t lone_field_bits = 0;

  // Out of line: the check that the format is the kept one stays a few instructions.
  [[gnu::noinline]] void parse(std::string_view f) {
    bytes.assign(f);
    fields.clear();
    lone_kept_field = false;
    std::size_t at = std::min(f.find('#'), f.size());
    lead_size = at;
    while (at < f.size()) {
      Field piece;
      piece.field.integer_places = 0;
      while (at < f.size() && f[at] == '#') ++piece.field.integer_places, ++at;
      if (at + 1 < f.size() && f[at] == '.' && f[at + 1] == '#') {
        piece.field.point = true;
        ++at;
        while (at < f.size() && f[at] == '#') ++piece.field.decimal_places, ++at;
      }
      const std::size_t next = std::min(f.find('#', at), f.size());
      piece.literal_at = at;
      piece.literal_size = next - at;
      fields.push_back(piece);
      at = next;
    }
    if (fields.size() == 1 && lead_size == 0 && fields[0].literal_size == 0) {
      lone_kept_field = field_key_bits(fields[0].field, &lone_field_bits);
    }
  }
};

// The last format's pieces, kept while the same bytes come again (a report writes every
// call's charge through one format).
inline const ParsedFormat& parsed_format(const Text& format) {
  static ParsedFormat parsed;
  if (format.view() != parsed.bytes) parsed.parse(format.view());
  return parsed;
}

}  // namespace

void append_using_line(std::string& out, const Text& format, std::span<const float> values) {
  const ParsedFormat& parsed = parsed_format(format);
  const std::string_view f = parsed.bytes;
  out.append(f.substr(0, parsed.lead_size));
  const std::size_t count = parsed.fields.size();
  for (std::size_t v = 0, k = 0; count > 0 && v < values.size(); ++v, ++k) {
    if (k == count) {  // the format starts over
      k = 0;
      out.append(f.substr(0, parsed.lead_size));
    }
    const ParsedFormat::Field& piece = parsed.fields[k];
    append_field_text(out, piece.field, values[v]);
    out.append(f.substr(piece.literal_at, piece.literal_size));
  }
}

std::string_view using_line_text(const Text& format, std::span<const float> values) {
  const ParsedFormat& parsed = parsed_format(format);
  // A format of one field alone, with one value: the field's kept text is the line.
  if (values.size() == 1 && parsed.lone_kept_field) {
    const std::string_view kept = field_text_cache.find(key_of(parsed.lone_field_bits, values[0]));
    if (!kept.empty()) return kept;
  }
  static std::string line;
  line.clear();
  append_using_line(line, format, values);
  return line;
}

}  // namespace vx
