#include "console_layer/console/cell_drawing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "console_layer/text/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

void append_glyph(std::string& out, unsigned char byte) {
  // Printable ASCII is its own glyph and its own UTF-8.
  if (byte >= 0x20 && byte < 0x7F) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.append(cp437_to_utf8(byte));
  }
}

// After a glyph in `column`: past the terminal's last column its cursor waits to wrap, and
// its place is not trusted.
int column_after(int column, int width) { return column < width ? column + 1 : 0; }

// "ESC [ n C" over n blanks: from five on it is shorter than the blanks.
constexpr int kSteppedBlanks = 5;

void append_step(std::string& out, int blanks) {
  out.append("\x1b[");
  append_number(out, blanks);
  out.push_back('C');
}

#if defined(__SSE2__)
// Speed: the bytes of every streamed line classified sixteen at a time, as Screen::keep_line
// packs them; builds without SSE2 take the byte-by-byte path below.
// Eighty columns need more than 64 bits.
__extension__ typedef unsigned __int128 Mask;

int lowest_bit(Mask m) {
  const auto low = static_cast<std::uint64_t>(m);
  return low != 0 ? __builtin_ctzll(low)
                  : 64 + __builtin_ctzll(static_cast<std::uint64_t>(m >> 64));
}

int highest_bit(Mask m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  return high != 0 ? 127 - __builtin_clzll(high)
                   : 63 - __builtin_clzll(static_cast<std::uint64_t>(m));
}

// The bytes of a kept line that are printable ASCII and those that are blanks, as bit masks
// (bit c for column c + 1), sixteen bytes at a time.
void classify(const Screen::KeptLine& bytes, Mask& plain, Mask& blanks) {
  static_assert(Screen::kColumns % 16 == 0 && Screen::kColumns <= 128);
  plain = 0;
  blanks = 0;
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i above = _mm_set1_epi8(0x7F);
  const __m128i blank = _mm_set1_epi8(0x20);
  for (int c = 0; c < Screen::kColumns; c += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + c));
    // As signed bytes, 0x80 to 0xFF are below 0x1F.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    plain |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(printable))) << c;
    blanks |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
              << c;
  }
}

// A kept line of printable ASCII up to `last`, its runs of kSteppedBlanks blanks or more
// (found in the mask of its blanks) stepped over: built sixteen bytes at a time in a buffer
// of its own, which goes into `out` in one append. The stepped line is never longer than the
// line.
void append_stepped(std::string& out, const Screen::KeptLine& bytes, Mask blanks, int last) {
  // The groups of sixteen written there may run past the bytes they carry.
  char built[Screen::kColumns + 16];
  int size = 0;
  const auto copy = [&](int from, int to) {
    int k = from;
    for (; k < to && k + 16 <= Screen::kColumns; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(built + size + (k - from)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + k)));
    }
    for (; k < to; ++k) built[size + (k - from)] = static_cast<char>(bytes[k]);
    size += to - from;
  };
  Mask starts = blanks;
  for (int k = 1; k < kSteppedBlanks; ++k) starts &= blanks >> k;
  int written = 0;
  while (starts != 0) {
    const int from = lowest_bit(starts);
    const int end = from + lowest_bit(~blanks >> from);  // the line ends in no blank
    copy(written, from);
    const int n = end - from;  // below 100: the line is 80 columns
    built[size++] = '\x1b';
    built[size++] = '[';
    if (n >= 10) built[size++] = static_cast<char>('0' + n / 10);
    built[size++] = static_cast<char>('0' + n % 10);
    built[size++] = 'C';
    written = end;
    starts &= ~((static_cast<Mask>(1) << end) - 1);
  }
  copy(written, last);
  out.append(built, static_cast<std::size_t>(size));
}
#endif

}  // namespace

void append_number(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void cursor_position(std::string& out, int row, int column) {
  out.append("\x1b[");
  append_number(out, row);
  out.push_back(';');
  append_number(out, column);
  out.push_back('H');
}

void move_to(std::string& out, TerminalPicture& shown, int row, int column) {
  if (shown.cursor_row == row && shown.cursor_column == column) return;
  if (column == 1 && shown.cursor_row == row) {
    out.push_back('\r');
  } else if (column == 1 && shown.cursor_row > 0 && row == shown.cursor_row + 1) {
    out.append(kNextLine);
  } else {
    cursor_position(out, row, column);
  }
  shown.cursor_row = row;
  shown.cursor_column = column;
}

void hide_cursor(std::string& out, TerminalPicture& shown) {
  if (shown.cursor_hidden) return;
  out.append("\x1b[?25l");
  shown.cursor_hidden = true;
}

void set_attribute(std::string& out, TerminalPicture& shown, unsigned char attribute) {
  if (shown.attribute == attribute) return;
  out.append(attribute_sequence(attribute));
  shown.attribute = attribute;
}

void draw_kept_on_blank_row(std::string& out, TerminalPicture& shown, int row,
                            const Screen::KeptLine& bytes, int columns, int width) {
#if defined(__SSE2__)
  Mask plain;
  Mask blanks;
  classify(bytes, plain, blanks);
  // Up to the last byte shown that is not a blank.
  const Mask marks = ~blanks & ((static_cast<Mask>(1) << columns) - 1);
  const int last = marks == 0 ? 0 : highest_bit(marks) + 1;
#else
  int last = columns;
  while (last > 0 && bytes[last - 1] == ' ') --last;
#endif
  if (last == 0) return;
  hide_cursor(out, shown);
  move_to(out, shown, row, 1);
  set_attribute(out, shown, Screen::kAttribute);
  shown.cursor_column = column_after(last, width);
#if defined(__SSE2__)
  const Mask line = (static_cast<Mask>(1) << last) - 1;
  if ((plain & line) == line) {
    append_stepped(out, bytes, blanks & line, last);
    return;
  }
#endif
  const char* const text = reinterpret_cast<const char*>(bytes.data());
  int written = 0;  // the bytes before this one are in `out`
  int k = 0;
  while (k < last) {
    const unsigned char b = bytes[k];
    if (b == ' ') {
      int end = k + 1;
      while (bytes[end] == ' ') ++end;  // the line's last byte is no blank
      if (end - k >= kSteppedBlanks) {
        out.append(text + written, static_cast<std::size_t>(k - written));
        append_step(out, end - k);
        written = end;
      }
      k = end;
    } else if (b < 0x20 || b >= 0x7F) {
      out.append(text + written, static_cast<std::size_t>(k - written));
      append_glyph(out, b);
      written = ++k;
    } else {
      ++k;
    }
  }
  out.append(text + written, static_cast<std::size_t>(last - written));
}

void draw_line(std::string& out, TerminalPicture& shown, int row, const CellLine& want,
               const CellLine* have, int columns, int width) {
  if (have == nullptr) {
    int last = columns;
    while (last > 0 && want[last - 1] == Cell{}) --last;
    hide_cursor(out, shown);
    move_to(out, shown, row, 1);
    for (int c = 1; c <= last; ++c) {
      set_attribute(out, shown, want[c - 1].attribute);
      append_glyph(out, want[c - 1].byte);
    }
    shown.cursor_column = column_after(last, width);
    if (last < width) {
      set_attribute(out, shown, Screen::kAttribute);  // the erased cells take the colours
      out.append("\x1b[K");
    }
    return;
  }
  for (int c = 1; c <= columns; ++c) {
    const Cell cell = want[c - 1];
    if (cell == (*have)[c - 1]) continue;
    hide_cursor(out, shown);
    const int from = shown.cursor_column;
    bool filled = false;
    if (shown.cursor_row == row && from > 0 && from < c && c - from <= 4) {
      filled = true;
      for (int g = from; g < c; ++g) filled = filled && want[g - 1].attribute == shown.attribute;
      if (filled) {
        for (int g = from; g < c; ++g) append_glyph(out, want[g - 1].byte);
      }
    }
    if (!filled) move_to(out, shown, row, c);
    set_attribute(out, shown, cell.attribute);
    append_glyph(out, cell.byte);
    shown.cursor_row = row;
    shown.cursor_column = column_after(c, width);
  }
}

bool all_blank(const CellLine& line) {
  return std::all_of(line.begin(), line.end(), [](const Cell& c) { return c == Cell{}; });
}

std::string attribute_sequence(unsigned char attribute) {
  if (attribute == Screen::kAttribute) return "\x1b[0m";
  // The text-mode colour order (blue before red) differs from the ANSI one.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out = "\x1b[0;3";
  out.push_back(static_cast<char>('0' + kAnsi[attribute & 7]));
  out.append(";4");
  out.push_back(static_cast<char>('0' + kAnsi[(attribute >> 4) & 7]));
  if ((attribute & 0x08) != 0) out.append(";1");
  if ((attribute & 0x80) != 0) out.append(";5");
  out.push_back('m');
  return out;
}

}  // namespace vx
