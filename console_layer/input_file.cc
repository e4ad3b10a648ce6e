#include "console_layer/input_file.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "console_layer/failure.h"
#include "console_layer/host/errno_failures.h"
#include "console_layer/layer.h"
#include "console_layer/signals.h"

namespace vx {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = 0x1A;

// Appends the bytes to the line without their NUL bytes.
void append_without_nul(std::string& line, const char* begin, const char* end) {
  for (;;) {
    const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
    if (nul == nullptr) {
      line.append(begin, end);
      return;
    }
    const char* at = static_cast<const char*>(nul);
    line.append(begin, at);
    begin = at + 1;
  }
}

// The first CR or NUL byte from begin on, or nullptr when there is none before end: sixteen
// bytes at a time through the compiler's vector types, the rest one by one.
const char* first_cr_or_nul(const char* begin, const char* end) {
  typedef char Bytes16 __attribute__((vector_size(16)));
  const char* p = begin;
  for (; end - p >= 16; p += 16) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    const auto hits = (v == kCr) | (v == 0);
    std::uint64_t halves[2];
    static_assert(sizeof hits == sizeof halves);
    std::memcpy(halves, &hits, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      // A hit is a byte of all ones: the lowest set bit marks the first.
      return halves[0] != 0 ? p + std::countr_zero(halves[0]) / 8
                            : p + 8 + std::countr_zero(halves[1]) / 8;
    }
    break;  // the bytes one by one below
  }
  for (; p < end; ++p) {
    if (*p == kCr || *p == 0) return p;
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
  const long n = file_system_->read(handle_, block_.data(), block_.size());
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

Text InputFile::read_line() {
  if (!available()) raise_failure(failure::kInputPastEndOfFile);
  // The common line: all in the block, ended by a CR that follows no LF, without NULs. One
  // pass finds the first CR or NUL; anything else is collected by read_collected_line.
  const char* const begin = block_.data() + position_;
  const char* const cr = first_cr_or_nul(begin, block_.data() + fill_);
  if (cr == nullptr || *cr != kCr || (cr != begin && cr[-1] == kLf)) {
    return read_collected_line();
  }
  Text result(std::string_view(begin, static_cast<std::size_t>(cr - begin)));
  position_ = static_cast<int>(cr + 1 - block_.data());
  if (!is_keyboard() && available() && block_[static_cast<std::size_t>(position_)] == kLf) {
    ++position_;
  }
  return result;
}

Text InputFile::read_collected_line() {
  // One buffer for every line that is not the common one, so that such a line needs no
  // storage of its own; emptied at each use.
  static std::string line;
  line.clear();
  for (;;) {
    const char* const begin = block_.data() + position_;
    const char* const end = block_.data() + fill_;
    const bool has_nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin)) != nullptr;
    const char* from = begin;  // the bytes from here on are not yet in `line`
    const char* search = begin;
    const char* cr = nullptr;
    for (;;) {
      const void* found = std::memchr(search, kCr, static_cast<std::size_t>(end - search));
      if (found == nullptr) break;
      const char* at = static_cast<const char*>(found);
      // The byte kept before this CR: in the block, or the line collected so far.
      if (has_nul) {
        append_without_nul(line, from, at);
        from = at;
      }
      const char* before = at;
      while (before > from && before[-1] == 0) --before;
      const bool after_lf =
          before > from ? before[-1] == kLf : (!line.empty() && line.back() == kLf);
      if (!after_lf) {
        cr = at;
        break;
      }
      if (has_nul) {
        line.push_back(kCr);
        from = at + 1;
      }
      search = at + 1;
    }
    if (cr == nullptr) {
      if (has_nul) {
        append_without_nul(line, from, end);
      } else {
        line.append(from, end);
      }
      if (line.size() > static_cast<std::size_t>(Text::kMaxLength)) {
        return Text(std::string_view(line));  // raises the failure of an over-long text
      }
      position_ = fill_;
      if (!refill()) return Text(std::string_view(line));
      continue;
    }
    position_ = static_cast<int>(cr + 1 - block_.data());
    Text result;
    if (line.empty() && !has_nul) {
      result = Text(std::string_view(from, static_cast<std::size_t>(cr - from)));
    } else {
      if (!has_nul) line.append(from, cr);
      result = Text(std::string_view(line));
    }
    // On a file, one LF after the CR belongs to the line end.
    if (!is_keyboard() && available() && block_[static_cast<std::size_t>(position_)] == kLf) {
      ++position_;
    }
    return result;
  }
}

}  // namespace vx
