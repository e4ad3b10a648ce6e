/*
 * Gives the entries of a directory unique 8.3 names and matches such names against patterns. Host
 * names are expected in code page 437, as host_name_in_cp437 returns them, so that one byte is one
 * character. dos_names hands out the plain names first and numbered aliases after them, with
 * DosNameSet holding what is taken. Patterns and names are compared as 11 fixed positions, 8 for
 * the name part and 3 for the extension. No state is kept between calls, so equal input gives
 * equal names.
 */
#include "console_layer/files/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "console_layer/text/cp437.h"

namespace vx {
namespace {

// Changes ASCII letters only; bytes from 0x80 up stay, so 0x82 (é) keeps its lower case.
unsigned char upper(unsigned char b) { return b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b; }

std::string upper_cased(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(upper(static_cast<unsigned char>(c)));
  return out;
}

// Up to `limit` name bytes of s, upper-cased; blanks and dots are left out.
std::string alias_bytes(std::string_view s, std::size_t limit) {
  std::string out;
  for (const char c : s) {
    if (out.size() == limit) break;
    const auto b = static_cast<unsigned char>(c);
    // is_name_byte accepts a blank, so the blank needs its own test: "long distance calls" gives
    // LONGDI.
    if (b == ' ' || b == '.' || !is_name_byte(b)) continue;
    out.push_back(static_cast<char>(upper(b)));
  }
  return out;
}

// Splits "NAME.EXT" at its first dot.
void split(std::string_view name, std::string_view* base, std::string_view* extension,
           bool* has_dot) {
  // "x.y.z" splits into "x" and "y.z"; the second dot left in the extension is what makes
  // plain_dos_name refuse it.
  const auto dot = name.find('.');
  *has_dot = dot != std::string_view::npos;
  *base = *has_dot ? name.substr(0, dot) : name;
  *extension = *has_dot ? name.substr(dot + 1) : std::string_view();
}

// A part of a pattern or name spread over `size` positions: "*" becomes "?" to the end,
// and the part is padded with blanks.
std::string spread(std::string_view part, std::size_t size, bool pattern) {
  std::string out;
  for (const char c : part) {
    if (out.size() == size) break;
    if (pattern && c == '*') {
      out.append(size - out.size(), '?');
      break;
    }
    out.push_back(c);
  }
  out.append(size - out.size(), ' ');
  return out;
}

// The code point of the UTF-8 sequence at the start of s and its length, or length 0 when
// it is not a valid sequence.
std::size_t decode_utf8(std::string_view s, char32_t* code_point) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t c = 0;
  // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only code points past
  // 0x10FFFF, so none of them is accepted.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is refused before its missing bytes are read.
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // The smallest code point that needs each length, indexed by the length. E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong; surrogates are refused as well.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code_point = c;
  return length;
}

// A set of DOS names (at most 15 bytes each, as every plain name and alias is), kept in one
// table of fixed slots: under a directory of 100,000 entries it is filled at a fraction of
// the cost of a set of separate nodes.
class DosNameSet {
 public:
  explicit DosNameSet(std::size_t expected) {
    // The size stays a power of two, because insert masks the hash with size - 1. Twice the
    // expected count keeps the table at most half full: 100 names get 256 slots.
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
  }
  // False when the name is in the set already.
  bool insert(std::string_view name) {
    // Zeroed first, so that the bytes after a short name are equal in equal names; the hash and
    // memcmp both read the whole slot.
    Slot key{};
    key.length = static_cast<unsigned char>(name.size() + 1);  // 0 marks a free slot
    std::memcpy(key.bytes, name.data(), std::min(name.size(), sizeof key.bytes));
    std::uint64_t halves[2];
    std::memcpy(halves, &key, sizeof halves);
    // The two halves mixed so that every byte reaches the low bits that pick the slot.
    std::uint64_t hash = halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ULL);
    hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
    hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBULL;
    hash ^= hash >> 31;
    // Goes on to the next slot, wrapping at the end, until it meets the name or a free slot. The
    // loop ends because the table is never more than half full when a search starts.
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.length == 0) {
        slot = key;
        // The ninth name in 16 slots doubles the table. grow replaces the vector, so slot must not
        // be used after this line.
        if (++count_ * 2 > slots_.size()) grow();
        return true;
      }
      if (std::memcmp(&slot, &key, sizeof key) == 0) return false;
    }
  }

 private:
  struct Slot {
    // 15 bytes and the length make 16 without padding, which insert relies on when it reads a slot
    // as two 8-byte halves.
    char bytes[15];
    unsigned char length;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    // insert counts each name again as it goes to its new place under the wider mask.
    count_ = 0;
    for (const Slot& s : old) {
      if (s.length != 0) insert(std::string_view(s.bytes, s.length - 1u));
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace

std::string host_name_in_cp437(std::string_view host_name) {
  std::string out;
  while (!host_name.empty()) {
    const auto b = static_cast<unsigned char>(host_name[0]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      host_name.remove_prefix(1);
      continue;
    }
    char32_t c = 0;
    const std::size_t length = decode_utf8(host_name, &c);
    const int byte = length == 0 ? -1 : cp437_from_unicode(c);
    // A result below 0x80 is replaced too, so a non-ASCII character cannot turn into an ASCII byte
    // such as a separator.
    out.push_back(byte >= 0x80 ? static_cast<char>(byte) : '?');
    // After an invalid byte only that byte is skipped, so decoding can resume at the next one.
    host_name.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

std::string cp437_name_on_host(std::string_view component) {
  std::string out;
  for (const char c : component) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.append(cp437_to_utf8(b));
    }
  }
  return out;
}

bool is_forbidden_name_byte(unsigned char byte) {
  if (byte < 0x20) return true;
  switch (byte) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_name_byte(unsigned char byte) {
  if (is_forbidden_name_byte(byte)) return false;
  return byte != '\\' && byte != '/' && byte != '*' && byte != '?' && byte != '.';
}

std::string plain_dos_name(std::string_view host_name) {
  std::string_view base;
  std::string_view extension;
  bool has_dot = false;
  split(host_name, &base, &extension, &has_dot);
  // A leading dot leaves the base empty, so ".profile" has no plain name.
  if (base.empty() || base.size() > 8) return {};
  if (has_dot && (extension.empty() || extension.size() > 3)) return {};
  for (const char c : base) {
    if (!is_name_byte(static_cast<unsigned char>(c))) return {};
  }
  for (const char c : extension) {
    if (!is_name_byte(static_cast<unsigned char>(c))) return {};
  }
  return upper_cased(host_name);
}

std::vector<std::string> dos_names(const std::vector<std::string_view>& sorted_host_names,
                                   const std::vector<std::string>& reserved) {
  std::vector<std::string> result(sorted_host_names.size());
  // Room for the reserved names as well, so the table need not grow.
  DosNameSet taken(sorted_host_names.size() + reserved.size());
  for (const std::string& name : reserved) taken.insert(name);
  // All plain names are given before any alias. In a single pass an alias such as LONGNA~1.TXT
  // could take the name of a later entry that is really called so.
  for (std::size_t i = 0; i < sorted_host_names.size(); ++i) {
    std::string plain = plain_dos_name(sorted_host_names[i]);
    // When "readme" follows "README" the insert fails and the result stays empty, which marks the
    // entry for the second pass.
    if (!plain.empty() && taken.insert(plain)) result[i] = std::move(plain);
  }
  std::unordered_map<std::string, int> last_number;  // by the six bytes and the extension
  for (std::size_t i = 0; i < sorted_host_names.size(); ++i) {
    if (!result[i].empty()) continue;
    std::string_view name = sorted_host_names[i];
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);  // a hidden name
    // An alias takes its extension after the last dot, unlike split: "x.y.z" becomes XY~1.Z.
    const auto last_dot = name.rfind('.');
    const bool has_extension = last_dot != std::string_view::npos && last_dot > 0;
    const std::string six = alias_bytes(has_extension ? name.substr(0, last_dot) : name, 6);
    const std::string extension =
        has_extension ? alias_bytes(name.substr(last_dot + 1), 3) : std::string();
    std::string key = six;
    key.append(".").append(extension);
    // Starts at 0 for a new key and is kept across entries, so a long run of similar names does
    // not try every number from 1 again.
    int& number = last_number[key];
    std::string& alias = result[i];
    do {
      ++number;
      const std::string digits = std::to_string(number);
      // The kept bytes, "~" and the digits fit in 8: one digit leaves six bytes, and 10 leaves
      // five, as in ABCDE~10.X.
      const std::size_t keep = digits.size() >= 7 ? 0 : std::min(six.size(), 7 - digits.size());
      alias.assign(six, 0, keep);
      alias.append("~").append(digits);
      if (!extension.empty()) alias.append(".").append(extension);
    } while (!taken.insert(alias));
  }
  return result;
}

std::vector<std::string> dos_names(const std::vector<std::string>& sorted_host_names,
                                   const std::vector<std::string>& reserved) {
  // The views point into the caller's strings for this call only; the result holds strings of its
  // own.
  return dos_names(
      std::vector<std::string_view>(sorted_host_names.begin(), sorted_host_names.end()), reserved);
}

std::string cut_to_8_3(std::string_view component) {
  std::string_view base;
  std::string_view extension;
  bool has_dot = false;
  split(component, &base, &extension, &has_dot);
  // substr stops at the end of a shorter part, and the case stays as typed.
  std::string out(base.substr(0, 8));
  if (!extension.empty()) out.append(".").append(extension.substr(0, 3));
  return out;
}

bool matches_pattern(std::string_view dos_name, std::string_view pattern) {
  std::string_view name_base;
  std::string_view name_extension;
  std::string_view pattern_base;
  std::string_view pattern_extension;
  bool has_dot = false;
  if (dos_name == "." || dos_name == "..") {
    // Taken whole as the name part; split would leave the base empty and put the second dot of
    // ".." in the extension.
    name_base = dos_name;
  } else {
    split(dos_name, &name_base, &name_extension, &has_dot);
  }
  split(pattern, &pattern_base, &pattern_extension, &has_dot);
  const std::string p = spread(pattern_base, 8, true) + spread(pattern_extension, 3, true);
  const std::string n = spread(name_base, 8, false) + spread(name_extension, 3, false);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

}  // namespace vx
