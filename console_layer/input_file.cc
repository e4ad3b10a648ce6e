#include "console_layer/input_file.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/failure.h"
#include "console_layer/host/errno_failures.h"
#include "console_layer/layer.h"
#include "console_layer/signals.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = 0x1A;

// The bytes of the sixteen from p on that are CR or NUL, as the low sixteen bits.
inline unsigned cr_or_nul_lanes(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kCr)),
                                    _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned lanes = 0;
  for (int i = 0; i < 16; ++i) {
    if (p[i] == kCr || p[i] == 0) lanes |= 1u << i;
  }
  return lanes;
#endif
}

// The first CR or NUL byte from p on, or nullptr when there is none before end. Reads up to
// fifteen bytes past end, which must be readable; a hit there counts as none.
inline const char* first_cr_or_nul(const char* p, const char* end) {
  for (; p < end; p += 16) {
    const unsigned lanes = cr_or_nul_lanes(p);
    if (lanes != 0) {
      const char* const hit = p + std::countr_zero(lanes);
      return hit < end ? hit : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : file_system_(other.file_system_),
      handle_(other.handle_),
      disk_(other.disk_),
      end_met_(other.end_met_),
      fill_(other.fill_),
      position_(other.position_),
      block_(other.block_) {
  other.handle_ = -1;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (file_system_ != nullptr && handle_ >= 0) file_system_->close(handle_);
  handle_ = -1;
}

bool InputFile::refill() {
  if (end_met_) return false;
  position_ = 0;
  fill_ = 0;
  if (is_keyboard()) {
    const int byte = console_services().read_keyboard_byte();
    if (byte < 0) {
      end_met_ = true;
      return false;
    }
    block_[0] = static_cast<char>(byte);
    fill_ = 1;
    return true;
  }
  // A device that never ends its line (/dev/zero gives NULs only) keeps read_line reading;
  // the ending signals are acted on before every block, so SIGTERM still ends the run.
  poll_signals();
  const long n = file_system_->read(handle_, block_.data(), kBlock);
  if (n < 0) raise_errno_failure(HostOperation::kRead, static_cast<int>(-n));
  long valid = n;
  if (disk_ && n > 0) {
    const void* eof = std::memchr(block_.data(), kEndOfFile, static_cast<std::size_t>(n));
    if (eof != nullptr) {
      valid = static_cast<const char*>(eof) - block_.data();
      end_met_ = true;
    }
  }
  if (n == 0) end_met_ = true;
  fill_ = static_cast<int>(valid);
  return fill_ > 0;
}

bool InputFile::at_end() { return !available(); }

void InputFile::skip_line_feed() {
  if (!is_keyboard() && available() && block_[static_cast<std::size_t>(position_)] == kLf) {
    ++position_;
  }
}

bool InputFile::read_ordinary_line(Text& line) {
  const char* const begin = block_.data() + position_;
  const char* const end = block_.data() + fill_;
  const char* const cr = first_cr_or_nul(begin, end);
  if (cr == nullptr || *cr != kCr) return false;
  const auto n = static_cast<std::size_t>(cr - begin);
  if (n > static_cast<std::size_t>(Text::kInline) || (n != 0 && cr[-1] == kLf)) return false;
  // The byte after the CR must be at hand to tell whether it is the LF of the line end.
  const char* next = cr + 1;
  if (next < end) {
    if (*next == kLf) ++next;
  } else if (!end_met_) {
    return false;
  }
  line.set_bytes(std::string_view(begin, n));
  position_ = static_cast<int>(next - block_.data());
  return true;
}

Text InputFile::read_line() {
  Text line;
  read_line_into(line);
  return line;
}

void InputFile::read_line_into(Text& line) {
  if (!is_keyboard() && read_ordinary_line(line)) return;
  if (!available()) raise_failure(failure::kInputPastEndOfFile);
  // The line is collected piece by piece: the bytes between the NULs, the CRs kept after an
  // LF, and the pieces of the blocks it spans. A text past the maximum raises its failure.
  line.set_bytes(std::string_view());
  for (;;) {
    const char* p = block_.data() + position_;
    const char* const end = block_.data() + fill_;
    while (const char* const hit = first_cr_or_nul(p, end)) {
      line.append(std::string_view(p, static_cast<std::size_t>(hit - p)));
      p = hit + 1;
      if (*hit == 0) continue;  // dropped
      // A CR ends the line unless the byte kept before it is an LF.
      if (line.empty() || line[line.length() - 1] != kLf) {
        position_ = static_cast<int>(p - block_.data());
        skip_line_feed();
        return;
      }
      line.append(std::string_view(hit, 1));
    }
    line.append(std::string_view(p, static_cast<std::size_t>(end - p)));
    position_ = fill_;
    if (!refill()) return;  // the last line, without a line end
  }
}

}  // namespace vx
