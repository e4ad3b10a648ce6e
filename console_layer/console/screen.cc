#include "console_layer/console/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

void Screen::set_cursor(int row, int column) {
  row = std::clamp(row, 1, kRows);
  column = std::clamp(column, 1, kPendingWrap);
  if (row == row_ && column == column_) return;
  row_ = row;
  column_ = column;
  ++changes_;
}

void Screen::write_byte(unsigned char byte) {
  // The cursor moves act on the visible cursor, which stands on column 80 at the pending wrap.
  const int visible_column = std::min(column_, kColumns);
  switch (byte) {
    case 0x07:
      ++beeps_;
      return;
    case 0x09:
      do {
        write_character(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case 0x0A:
    case 0x0D:
      new_line();
      return;
    case 0x0B:
      set_cursor(1, 1);
      return;
    case 0x0C:
      clear();
      return;
    case 0x1C:
      if (visible_column < kColumns) {
        set_cursor(row_, visible_column + 1);
      } else if (row_ < kTextRows) {
        set_cursor(row_ + 1, 1);
      }
      return;
    case 0x1D:
      if (visible_column > 1) {
        set_cursor(row_, visible_column - 1);
      } else if (row_ > 1 && row_ < kRows) {
        set_cursor(row_ - 1, kColumns);
      }
      return;
    case 0x1E:
      if (row_ > 1 && row_ < kRows) set_cursor(row_ - 1, column_);
      return;
    case 0x1F:
      if (row_ < kTextRows) set_cursor(row_ + 1, column_);
      return;
    default:
      write_character(byte);
      return;
  }
}

namespace {

// The bytes that act on the screen rather than show: 0x07, 0x09 to 0x0D and 0x1C to 0x1F.
constexpr std::uint32_t kControlCodes = (1u << 0x07) | (1u << 0x09) | (1u << 0x0A) | (1u << 0x0B) |
                                        (1u << 0x0C) | (1u << 0x0D) | (1u << 0x1C) | (1u << 0x1D) |
                                        (1u << 0x1E) | (1u << 0x1F);

bool is_control_code(unsigned char byte) { return byte < 0x20 && ((kControlCodes >> byte) & 1u); }

#if defined(__SSE2__)
// Speed: on the path of every line written on a terminal. The run is searched for bytes below
// 0x20 and its cells stored sixteen bytes at a time; builds without SSE2 take the loops of
// the plain path.

// The bytes from `from` on, up to `limit`, before the first control code. The last group of
// sixteen (when the bytes hold one) may overlap the one before it.
std::size_t characters_before_control(const char* bytes, std::size_t from, std::size_t limit) {
  const __m128i low = _mm_set1_epi8(0x1F);
  // The first control code at or after `start` among the bits of `below` (the bytes from
  // `at` on that are 0x1F or below), or `limit`.
  const auto first_control = [&](std::size_t at, unsigned below, std::size_t start) {
    below &= ~0u << (start - at);
    while (below != 0) {
      const int k = __builtin_ctz(below);
      if (is_control_code(static_cast<unsigned char>(bytes[at + k]))) return at + k;
      below &= below - 1;
    }
    return limit;
  };
  const auto low_bytes = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // As unsigned bytes, those whose minimum with 0x1F is themselves.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v)));
  };
  if (limit - from < 16) {
    std::size_t n = from;
    while (n < limit && !is_control_code(static_cast<unsigned char>(bytes[n]))) ++n;
    return n;
  }
  std::size_t n = from;
  for (; n + 16 <= limit; n += 16) {
    const std::size_t found = first_control(n, low_bytes(n), n);
    if (found != limit) return found;
  }
  if (n == limit) return limit;
  return first_control(limit - 16, low_bytes(limit - 16), n);
}

// The bytes as cells of attribute kAttribute: each byte the low half of a 16-bit lane. The
// last group of sixteen may overlap the one before it.
void store_cells(Cell* cells, const char* bytes, std::size_t n) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, byte) == 0);
  const __m128i attribute = _mm_set1_epi8(static_cast<char>(Screen::kAttribute));
  const auto store = [&](std::size_t k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k), _mm_unpacklo_epi8(v, attribute));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k + 8), _mm_unpackhi_epi8(v, attribute));
  };
  if (n < 16) {
    for (std::size_t k = 0; k < n; ++k) {
      cells[k] = Cell{static_cast<unsigned char>(bytes[k]), Screen::kAttribute};
    }
    return;
  }
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) store(k);
  if (k < n) store(n - 16);
}
#else
std::size_t characters_before_control(const char* bytes, std::size_t from, std::size_t limit) {
  std::size_t n = from;
  while (n < limit && !is_control_code(static_cast<unsigned char>(bytes[n]))) ++n;
  return n;
}

void store_cells(Cell* cells, const char* bytes, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    cells[k] = Cell{static_cast<unsigned char>(bytes[k]), Screen::kAttribute};
  }
}
#endif

}  // namespace

void Screen::write_bytes(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (is_control_code(first)) {
      write_byte(first);
      ++i;
      continue;
    }
    if (column_ == kPendingWrap) new_line();
    // The run of characters that goes on this line.
    const std::size_t room = static_cast<std::size_t>(kPendingWrap - column_);
    const std::size_t limit = std::min(room, bytes.size() - i);
    Cell* const cells = lines_[slot(row_)].data() + (column_ - 1);
    // Up to the next control code; a byte below 0x20 that is no control code is a glyph too.
    const std::size_t n = characters_before_control(bytes.data() + i, 0, limit);
    store_cells(cells, bytes.data() + i, n);
    column_ += static_cast<int>(n);
    ++changes_;
    i += n;
  }
}

void Screen::write_plain_bytes(std::string_view bytes) {
  const auto room = static_cast<std::size_t>(kPendingWrap - column_);
  if (bytes.empty() || bytes.size() > room) {
    write_bytes(bytes);
    return;
  }
  Cell* const cells = lines_[slot(row_)].data() + (column_ - 1);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    cells[k] = Cell{static_cast<unsigned char>(bytes[k]), kAttribute};
  }
  column_ += static_cast<int>(bytes.size());
  ++changes_;
}

void Screen::write_character(unsigned char byte) {
  if (column_ == kPendingWrap) new_line();
  lines_[slot(row_)][column_ - 1] = Cell{byte, kAttribute};
  ++column_;
  ++changes_;
}

void Screen::new_line() {
  if (row_ == kRows) row_ = kTextRows;
  column_ = 1;
  if (row_ < kTextRows) {
    ++row_;
  } else {
    scroll_text_view();
  }
  ++changes_;
}

void Screen::clear() {
  ++clears_;
  // The text view's lines down to the last one holding something leave as a scroll takes
  // them, so that a drawing pass sends them to the scrollback before the terminal is cleared.
  int last = kTextRows;
  while (last > 0 && line_blank(last)) --last;
  for (int row = 1; row <= last; ++row) keep_line(line(row));
  for (int row = 1; row <= kRows; ++row) blank_line(row);
  if (labels_shown_) draw_key_labels();
  row_ = 1;
  column_ = 1;
  ++changes_;
}

void Screen::set_key_labels(bool shown) {
  labels_shown_ = shown;
  if (shown) {
    draw_key_labels();
  } else {
    blank_line(kRows);
  }
  ++changes_;
}

void Screen::write_terminal_byte(unsigned char byte) {
  switch (byte) {
    case '\r':
      set_cursor(row_, 1);
      return;
    case '\n': {
      // A terminal keeps the column on a line feed; the pending wrap ends on column 80.
      const int column = std::min(column_, kColumns);
      new_line();
      set_cursor(row_, column);
      return;
    }
    case 0x07:
      ++beeps_;
      return;
    default:
      write_character(byte);
      return;
  }
}

int Screen::take_beeps() {
  const int beeps = beeps_;
  beeps_ = 0;
  return beeps;
}

void Screen::start_up() {
  labels_shown_ = false;
  if (row_ != kRows) return;
  row_ = kTextRows;
  scroll_text_view();
  ++changes_;
}

const Screen::KeptLine* Screen::scrolled_line(std::uint64_t scroll) const {
  if (!kept_ || scroll >= scrolls_ || scrolls_ - scroll > kKeptLines) return nullptr;
  return &kept_[scroll % kKeptLines];
}

bool Screen::line_blank(int row) const {
  for (const Cell& cell : line(row)) {
    if (cell != Cell{}) return false;
  }
  return true;
}

void Screen::scroll_text_view() {
  // Line 1 leaves the view, kept in the ring, and its slot comes back blank as line 24.
  keep_line(lines_[slot(1)]);
  blank_line(1);
  top_ = (top_ + 1) % kTextRows;
  ++changes_;
}

void Screen::keep_scrolled_lines() {
  if (!kept_) kept_.reset(new KeptLine[kKeptLines]);
}

void Screen::keep_line(const std::array<Cell, kColumns>& leaving) {
  // A screen that is never drawn takes the ring's memory at the first line it keeps.
  keep_scrolled_lines();
  KeptLine& kept = kept_[scrolls_ % kKeptLines];
#if defined(__SSE2__)
  // Speed: sixteen cells at a time, the bytes being the low halves of the 16-bit lanes, on
  // the path of every line that streams past.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int c = 0; c < kColumns; c += 16) {
    const __m128i a =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving.data() + c)), low);
    const __m128i b = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving.data() + c + 8)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kept.data() + c), _mm_packus_epi16(a, b));
  }
#else
  for (int c = 0; c < kColumns; ++c) kept[c] = leaving[c].byte;
#endif
  ++scrolls_;
}

void Screen::blank_line(int row) { lines_[slot(row)].fill(Cell{}); }

void Screen::draw_key_labels() {
  blank_line(kRows);
  for (int key = 1; key <= 10; ++key) {
    const std::string number = std::to_string(key);
    for (std::size_t i = 0; i < number.size(); ++i) {
      lines_[slot(kRows)][(key - 1) * 8 + i] =
          Cell{static_cast<unsigned char>(number[i]), kAttribute};
    }
  }
}

}  // namespace vx
