#include "console_layer/files/input_file.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/face/layer.h"
#include "console_layer/failure/failure.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/host/host_hooks.h"
#include "console_layer/text/byte_runs.h"

namespace vx {
namespace {

// A read error or the end of the data becomes a failure only when no ending signal came: a
// signal delivered already (the hang-up of a terminal that was read, a SIGTERM that cut a
// read short) ends the run by the signal instead.
[[noreturn]] void raise_read_failure(int number) {
  call_interrupted_hook();
  raise_failure(number);
}

}  // namespace

InputFile::InputFile(FileSystem& file_system, int handle, bool disk)
    : file_system_(&file_system),
      handle_(handle),
      end_byte_(disk ? 0x1A : kNoEndByte),
      block_size_(disk ? kDiskBlock : kBlock),
      bytes_(std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(block_size_))) {}

InputFile::InputFile(InputFile&& other) noexcept
    : file_system_(other.file_system_),
      handle_(other.handle_),
      end_byte_(other.end_byte_),
      end_met_(other.end_met_),
      fill_(other.fill_),
      position_(other.position_),
      only_crs_stop_(other.only_crs_stop_),
      block_size_(other.block_size_),
      bytes_(std::move(other.bytes_)),
      line_(std::move(other.line_)) {
  other.handle_ = -1;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (file_system_ != nullptr && handle_ >= 0) file_system_->close(handle_);
  handle_ = -1;
}

bool InputFile::refill() {
  if (end_met_) return false;
  char* const block = bytes_.get();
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
  call_interrupted_hook();
  const long n = file_system_->read(handle_, block, static_cast<std::size_t>(block_size_));
  if (n < 0) raise_read_failure(failure_for_errno(HostOperation::kRead, static_cast<int>(-n)));
  if (n == 0) end_met_ = true;
  fill_ += static_cast<int>(n);
  const auto size = static_cast<std::size_t>(n);
  only_crs_stop_ = std::memchr(block, 0, size) == nullptr &&
                   (end_byte_ == kNoEndByte || std::memchr(block, end_byte_, size) == nullptr);
  return n > 0;
}

bool InputFile::next_available() {
  if (position_ == fill_ && !refill()) return false;
  if (ends_data(bytes_[position_])) {
    end_data_at(position_);
    return false;
  }
  return true;
}

void InputFile::skip_line_feed() {
  if (!is_keyboard() && available() && bytes_[position_] == kLf) {
    ++position_;
  }
}

std::size_t InputFile::first_stop(std::string_view bytes, unsigned char end_byte) {
  return run_of(bytes, [end_byte](unsigned char b) { return !is_stop(b, end_byte); });
}

int InputFile::next_stop(int at) const {
  const char* const from = bytes_.get() + at;
  const auto left = static_cast<std::size_t>(fill_ - at);
  if (only_crs_stop_) return static_cast<int>(first_cr(from, from + left) - bytes_.get());
  return at + static_cast<int>(first_stop(std::string_view(from, left), stop_end_byte()));
}

TextView InputFile::collected_line() {
  if (!available()) raise_read_failure(failure::kInputPastEndOfFile);
  collect_line(line_);
  return TextView(line_.view());
}

void InputFile::collect_line(Text& line) {
  // The line is collected piece by piece: the bytes between the NULs, the CRs kept after an
  // LF, and the pieces of the blocks it spans. A text past the maximum raises its failure.
  line.clear();
  for (;;) {
    const char* p = bytes_.get() + position_;
    const char* const end = bytes_.get() + fill_;
    for (;;) {
      const char* const stop = bytes_.get() + next_stop(static_cast<int>(p - bytes_.get()));
      if (stop == end) break;
      line.append(std::string_view(p, static_cast<std::size_t>(stop - p)));
      if (ends_data(*stop)) {
        end_data_at(static_cast<int>(stop - bytes_.get()));
        position_ = fill_;
        return;  // the last line, without a line end
      }
      p = stop + 1;
      if (*stop == 0) continue;  // dropped
      // A CR ends the line unless the byte kept before it is an LF.
      if (line.empty() || line[line.length() - 1] != kLf) {
        position_ = static_cast<int>(p - bytes_.get());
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
