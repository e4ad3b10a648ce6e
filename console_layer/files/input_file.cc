#include "console_layer/files/input_file.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/failure.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/host/signal_hook.h"
#include "console_layer/layer.h"
#include "console_layer/text/byte_runs.h"

namespace vx {
namespace {

constexpr char kLf = '\n';

// A read error or the end of the data becomes a failure only when no ending signal came: a
// signal delivered already (the hang-up of a terminal that was read, a SIGTERM that cut a
// read short) ends the run by the signal instead.
[[noreturn]] void raise_read_failure(int number) {
  call_signal_hook();
  raise_failure(number);
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : file_system_(other.file_system_),
      handle_(other.handle_),
      end_byte_(other.end_byte_),
      end_met_(other.end_met_),
      fill_(other.fill_),
      position_(other.position_),
      only_crs_stop_(other.only_crs_stop_),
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
  char* const block = bytes_.data();
  position_ = 0;
  fill_ = 0;
  if (is_keyboard()) {
    const int byte = console_services().read_keyboard_byte();
    if (byte < 0) {
      end_met_ = true;
      return false;
    }
    block[0] = static_cast<char>(byte);
    fill_ += 1;
    only_crs_stop_ = false;
    return true;
  }
  // A device that never ends its line (/dev/zero gives NULs only) keeps read_line reading;
  // the ending signals are acted on before every block, so SIGTERM still ends the run.
  call_signal_hook();
  const long n = file_system_->read(handle_, block, kBlock);
  if (n < 0) raise_read_failure(failure_for_errno(HostOperation::kRead, static_cast<int>(-n)));
  if (n == 0) end_met_ = true;
  fill_ += static_cast<int>(n);
  const auto size = static_cast<std::size_t>(n);
  only_crs_stop_ = std::memchr(block, 0, size) == nullptr &&
                   (end_byte_ == kNoEndByte || std::memchr(block, end_byte_, size) == nullptr);
  return n > 0;
}

bool InputFile::available() {
  if (position_ == fill_ && !refill()) return false;
  if (ends_data(bytes_[static_cast<std::size_t>(position_)])) {
    end_data_at(position_);
    return false;
  }
  return true;
}

bool InputFile::at_end() { return !available(); }

void InputFile::skip_line_feed() {
  if (!is_keyboard() && available() && bytes_[static_cast<std::size_t>(position_)] == kLf) {
    ++position_;
  }
}

std::size_t InputFile::first_stop(std::string_view bytes, unsigned char end_byte) {
  return run_of(bytes, [end_byte](unsigned char b) { return !is_stop(b, end_byte); });
}

int InputFile::next_stop(int at) const {
  const char* const from = bytes_.data() + at;
  const auto left = static_cast<std::size_t>(fill_ - at);
  if (only_crs_stop_) {
    const void* const cr = std::memchr(from, '\r', left);
    return cr != nullptr ? static_cast<int>(static_cast<const char*>(cr) - bytes_.data()) : fill_;
  }
  return at + static_cast<int>(first_stop(std::string_view(from, left), stop_end_byte()));
}

Text InputFile::read_line() {
  Text line;
  read_line_into(line);
  return line;
}

void InputFile::read_line_into(Text& line) {
  if (!available()) raise_read_failure(failure::kInputPastEndOfFile);
  // Speed: the common line, whose CR is in a block of only_crs_stop_ and has no LF right before
  // it, is taken whole.
  if (only_crs_stop_) {
    const char* const begin = bytes_.data() + position_;
    const auto* const cr = static_cast<const char*>(
        std::memchr(begin, '\r', static_cast<std::size_t>(fill_ - position_)));
    if (cr != nullptr && (cr == begin || cr[-1] != kLf)) {
      line.set_bytes(std::string_view(begin, static_cast<std::size_t>(cr - begin)));
      position_ = static_cast<int>(cr + 1 - bytes_.data());
      skip_line_feed();
      return;
    }
  }
  // The line is collected piece by piece: the bytes between the NULs, the CRs kept after an
  // LF, and the pieces of the blocks it spans. A text past the maximum raises its failure.
  line.clear();
  for (;;) {
    const char* p = bytes_.data() + position_;
    const char* const end = bytes_.data() + fill_;
    for (;;) {
      const char* const stop = bytes_.data() + next_stop(static_cast<int>(p - bytes_.data()));
      if (stop == end) break;
      line.append(std::string_view(p, static_cast<std::size_t>(stop - p)));
      if (ends_data(*stop)) {
        end_data_at(static_cast<int>(stop - bytes_.data()));
        position_ = fill_;
        return;  // the last line, without a line end
      }
      p = stop + 1;
      if (*stop == 0) continue;  // dropped
      // A CR ends the line unless the byte kept before it is an LF.
      if (line.empty() || line[line.length() - 1] != kLf) {
        position_ = static_cast<int>(p - bytes_.data());
        skip_line_feed();
        return;
      }
      line.append(std::string_view(stop, 1));
    }
    line.append(std::string_view(p, static_cast<std::size_t>(end - p)));
    position_ = fill_;
    if (!refill()) return;  // the last line, without a line end
  }
}

}  // namespace vx
