#include "console_layer/input_file.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/failure.h"
#include "console_layer/host/errno_failures.h"
#include "console_layer/layer.h"
#include "console_layer/signals.h"

namespace vx {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = 0x1A;

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : file_system_(other.file_system_),
      handle_(other.handle_),
      disk_(other.disk_),
      end_met_(other.end_met_),
      fill_(other.fill_),
      position_(other.position_),
      bytes_(other.bytes_) {
  other.handle_ = -1;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (file_system_ != nullptr && handle_ >= 0) file_system_->close(handle_);
  handle_ = -1;
}

bool InputFile::refill() {
  if (end_met_) return false;
  char* const block = bytes_.data() + kCarryRoom;
  position_ = kCarryRoom;
  fill_ = kCarryRoom;
  if (is_keyboard()) {
    const int byte = console_services().read_keyboard_byte();
    if (byte < 0) {
      end_met_ = true;
      return false;
    }
    block[0] = static_cast<char>(byte);
    fill_ += 1;
    return true;
  }
  // A device that never ends its line (/dev/zero gives NULs only) keeps read_line reading;
  // the ending signals are acted on before every block, so SIGTERM still ends the run.
  poll_signals();
  const long n = file_system_->read(handle_, block, kBlock);
  if (n < 0) raise_errno_failure(HostOperation::kRead, static_cast<int>(-n));
  long valid = n;
  if (disk_ && n > 0) {
    const void* eof = std::memchr(block, kEndOfFile, static_cast<std::size_t>(n));
    if (eof != nullptr) {
      valid = static_cast<const char*>(eof) - block;
      end_met_ = true;
    }
  }
  if (n == 0) end_met_ = true;
  fill_ += static_cast<int>(valid);
  return valid > 0;
}

bool InputFile::at_end() { return !available(); }

void InputFile::skip_line_feed() {
  if (!is_keyboard() && available() && bytes_[static_cast<std::size_t>(position_)] == kLf) {
    ++position_;
  }
}

bool InputFile::carry_into_next_block() {
  const int rest = fill_ - position_;
  if (end_met_ || rest > kCarryRoom) return false;
  std::memmove(bytes_.data() + kCarryRoom - rest, bytes_.data() + position_,
               static_cast<std::size_t>(rest));
  refill();
  position_ -= rest;
  return true;
}

Text InputFile::read_line() {
  Text line;
  read_line_into(line);
  return line;
}

void InputFile::read_line_into(Text& line) {
  if (!is_keyboard()) {
    const char* cr = first_cr_or_nul(bytes_.data() + position_, bytes_.data() + fill_);
    if (cr == nullptr && carry_into_next_block()) {
      // The carried bytes hold no CR or NUL: the search goes on in the new block.
      cr = first_cr_or_nul(bytes_.data() + kCarryRoom, bytes_.data() + fill_);
    }
    if (take_ordinary_line(cr, line)) return;
  }
  if (!available()) raise_failure(failure::kInputPastEndOfFile);
  // The line is collected piece by piece: the bytes between the NULs, the CRs kept after an
  // LF, and the pieces of the blocks it spans. A text past the maximum raises its failure.
  line.clear();
  for (;;) {
    const char* p = bytes_.data() + position_;
    const char* const end = bytes_.data() + fill_;
    while (const char* const hit = first_cr_or_nul(p, end)) {
      line.append(std::string_view(p, static_cast<std::size_t>(hit - p)));
      p = hit + 1;
      if (*hit == 0) continue;  // dropped
      // A CR ends the line unless the byte kept before it is an LF.
      if (line.empty() || line[line.length() - 1] != kLf) {
        position_ = static_cast<int>(p - bytes_.data());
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
