// Reading an input file or device through one 512-byte block: the end of the data (a read
// that delivers nothing, or in a disk file the byte 0x1A, behind which nothing is read),
// at_end with its read-ahead of one byte, and read_line with the splitting rules: a CR ends
// the line (with one LF after it swallowed, except on a named device), LFs stay in the line
// and so does a CR right after them, NUL bytes are dropped, and the end of the data ends the
// last line. A line longer than the text maximum raises the failure of an over-long text.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_
#define VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console_layer/host/file_system.h"
#include "console_layer/text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

class InputFile {
 public:
  static constexpr int kBlock = 512;

  // A file or character device reached through a handle; `disk` makes 0x1A end the data.
  InputFile(FileSystem& file_system, int handle, bool disk)
      : file_system_(&file_system), handle_(handle), end_byte_(disk ? 0x1A : kNoEndByte) {}
  // The keyboard (KYBD:), read a byte at a time from the console.
  static InputFile keyboard() { return InputFile(); }

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  bool is_keyboard() const { return file_system_ == nullptr; }
  // True when nothing more can be read; reads one byte ahead when the block is used up.
  bool at_end();
  // True when an unread byte is at hand, so that at_end is false without a read.
  bool holds_bytes() const {
    return position_ < fill_ && !ends_data(bytes_[static_cast<std::size_t>(position_)]);
  }
  // The next line without its line end; failure 62 when nothing is left.
  Text read_line();
  // read_line, storing the line into `line` (whose bytes are replaced).
  void read_line_into(Text& line);
  // The ordinary line of a file (not the keyboard): when the next line is at hand whole,
  // ended by a CR with the byte after it at hand too (or the data ended there), holds no NUL
  // nor an LF right before the CR and fits a text's inline bytes (so that storing it needs no
  // memory), stores it into `line` and returns true. Otherwise returns false and nothing is
  // read. Reads no block and raises nothing.
  bool read_ordinary_line(Text& line);
  // Closes the handle (nothing is written); safe to call twice.
  void close();

 private:
  // The block is read into bytes_ behind room for the unread end of the block before, so
  // that a line running on into the next block lies there whole. The scans load 64 bytes at
  // a time from any byte before the end, so 64 bytes of room follow the block.
  static constexpr int kCarryRoom = 128;
  static constexpr int kScanRoom = 64;
  static_assert(kCarryRoom >= Text::kInline);
  // The end byte of a file that has none: no byte equals it.
  static constexpr int kNoEndByte = 0x100;

  InputFile() = default;
  // A 0x1A in a disk file: the data ends before it. The block is cut there not when it is
  // read but when a search or at_end meets the byte; no byte behind it is looked at first.
  bool ends_data(char byte) const { return static_cast<unsigned char>(byte) == end_byte_; }
  void end_data_at(int at) {
    fill_ = at;
    end_met_ = true;
  }
  // Reads the next block; false once the end of the data is met.
  bool refill();
  // True when an unread byte is at hand, reading the next block when the block is used up.
  bool available();
  // For a line that runs on past the block, whose unread bytes hold no stop (first_stop):
  // moves them in front of the block and reads the next one, when they are few and the data
  // goes on. False, with nothing done, otherwise.
  bool carry_into_next_block();
  // After the CR ending a line: one LF after it belongs to the line end, except on the
  // keyboard.
  void skip_line_feed();
  // read_ordinary_line when `stop` is the first stop from the next byte on (nullptr for none
  // at hand), and take_line_ended_at when it is a CR.
  bool take_ordinary_line(const char* stop, Text& line) {
    return stop != nullptr && *stop == '\r' && take_line_ended_at(stop, line);
  }
  bool take_line_ended_at(const char* cr, Text& line);

  // The bytes of the 64 from p on that are 0x1A or below, as bits from the lowest on.
  static std::uint64_t control_bits(const char* p);
  // The first byte from p on that is 0x1A or below, or nullptr when there is none before
  // end; reads up to 63 bytes past end, where a hit counts as none.
  static const char* first_control(const char* p, const char* end);
  // The first byte from p on that the splitting rules act on (a CR, a NUL, or the 0x1A that
  // ends a disk file's data), or nullptr when there is none before end.
  const char* first_stop(const char* p, const char* end) const;

  FileSystem* file_system_ = nullptr;
  int handle_ = -1;
  int end_byte_ = kNoEndByte;
  bool end_met_ = false;
  // The unread bytes are bytes_[position_, fill_).
  int fill_ = kCarryRoom;
  int position_ = kCarryRoom;
  // A position from which the bytes up to fill_ are known to hold no stop, found by the last
  // search of an ordinary line; -1 for none. A new block forgets it.
  int plain_from_ = -1;
  alignas(16) std::array<char, kCarryRoom + kBlock + kScanRoom> bytes_{};
};

inline std::uint64_t InputFile::control_bits(const char* p) {
#if defined(__SSE2__)
  // v <= 0x1A exactly where the unsigned minimum of v and 0x1A is v.
  const __m128i limit = _mm_set1_epi8(0x1A);
  const auto lanes = [p, limit](int at) -> std::uint64_t {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
  };
  return lanes(0) | lanes(16) << 16 | lanes(32) << 32 | lanes(48) << 48;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    if (static_cast<unsigned char>(p[i]) <= 0x1A) bits |= std::uint64_t{1} << i;
  }
  return bits;
#endif
}

inline const char* InputFile::first_control(const char* p, const char* end) {
  for (; p < end; p += 64) {
    const std::uint64_t bits = control_bits(p);
    if (bits != 0) {
      const char* const hit = p + std::countr_zero(bits);
      return hit < end ? hit : nullptr;
    }
  }
  return nullptr;
}

inline const char* InputFile::first_stop(const char* p, const char* end) const {
  for (;;) {
    const char* const hit = first_control(p, end);
    if (hit == nullptr || *hit == '\r' || *hit == 0 || ends_data(*hit)) return hit;
    p = hit + 1;  // a control byte that stays in the line, such as an LF or a tab
  }
}

inline bool InputFile::take_line_ended_at(const char* cr, Text& line) {
  const char* const begin = bytes_.data() + position_;
  const char* const end = bytes_.data() + fill_;
  const auto n = static_cast<std::size_t>(cr - begin);
  if (n > static_cast<std::size_t>(Text::kInline) || (n != 0 && cr[-1] == '\n')) return false;
  // The byte after the CR must be at hand to tell whether it is the LF of the line end.
  const char* next = cr + 1;
  if (next < end) {
    if (*next == '\n') ++next;
  } else if (!end_met_) {
    return false;
  }
  line.set_bytes(std::string_view(begin, n));
  position_ = static_cast<int>(next - bytes_.data());
  return true;
}

// Inline, as the services read nearly every line of a log this way.
inline bool InputFile::read_ordinary_line(Text& line) {
  const char* p = bytes_.data() + position_;
  const char* const end = bytes_.data() + fill_;
  for (;;) {  // first_stop, with the CR told apart first
    const char* const hit = first_control(p, end);
    if (hit == nullptr) {
      plain_from_ = position_;  // read_line_into need not search them again
      return false;
    }
    if (*hit == '\r') return take_line_ended_at(hit, line);
    if (*hit == 0 || ends_data(*hit)) return false;
    p = hit + 1;
  }
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_
