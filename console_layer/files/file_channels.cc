#include "console_layer/files/file_channels.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console_layer/failure.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/files/printer_writes.h"
#include "console_layer/layer.h"
#include "console_layer/plain_line.h"

namespace vx {

DiskFileChannel::~DiskFileChannel() {
  if (handle_ >= 0) file_system_.close(handle_);
}

// tab_to of the generic channel over this channel's own column and width.
void DiskFileChannel::move_to_column(int n) {
  const int t = (n < 1 ? 0 : n - 1) % kNoLimit;
  int p = column_;
  if (t < p) {
    write_line_end();
    p = 0;
  }
  constexpr int kRun = static_cast<int>(kBlankRun.size());
  while (p < t) {
    const int run = std::min(t - p, kRun);
    write_bytes(kBlankRun.substr(0, static_cast<std::size_t>(run)));
    p += run;
  }
}

bool DiskFileChannel::put_plain_line(const PlainLine& line) {
  if (character_device_ || column_ != 0) return false;
  const std::string_view bytes = line.bytes();
  const std::size_t room = static_cast<std::size_t>(kBlock - waiting_);
  if (bytes.size() + 2 < room) {  // the common line: no write comes of it
    copy_bytes(buffer_.data() + waiting_, bytes.data(), bytes.size());
    waiting_ += static_cast<int>(bytes.size());
    buffer_[static_cast<std::size_t>(waiting_++)] = '\r';
    buffer_[static_cast<std::size_t>(waiting_++)] = '\n';
    return true;
  }
  // The bytes and the line end, of which the first `room` fill the buffer.
  char all[PlainLine::kMaxSize + 2];
  copy_bytes(all, bytes.data(), bytes.size());
  all[bytes.size()] = '\r';
  all[bytes.size() + 1] = '\n';
  const std::size_t size = bytes.size() + 2;
  copy_bytes(buffer_.data() + waiting_, all, room);
  waiting_ = kBlock;
  {
    const SiteScope::Replace site(line.line_of(room - 1));
    flush();
  }
  copy_bytes(buffer_.data(), all + room, size - room);
  waiting_ = static_cast<int>(size - room);
  column_ = 0;
  return true;
}

void DiskFileChannel::write_bytes_by_rule(std::string_view bytes) {
  // write_byte in one pass per run that fits the buffer.
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), static_cast<std::size_t>(kBlock - waiting_));
    char* const out = buffer_.data() + waiting_;
    unsigned column = column_;
    std::size_t written = 0;
    for (std::size_t i = 0; i < take; ++i) {
      // Eight bytes at a time while none of them is below 0x20: each adds a column.
      while (i + 8 <= take) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (((word - 0x2020202020202020u) & ~word & 0x8080808080808080u) != 0) break;
        std::memcpy(out + written, &word, sizeof word);
        written += 8;
        column += 8;
        i += 8;
      }
      if (i == take) break;
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x20) {
        ++column;
      } else if (b == '\r') {
        column = 0;
      } else if (b == 0x1A) {
        continue;
      }
      out[written++] = static_cast<char>(b);
    }
    column_ = static_cast<std::uint8_t>(column);
    waiting_ += static_cast<int>(written);
    bytes.remove_prefix(take);
    if (waiting_ == kBlock) flush();
  }
}

void DiskFileChannel::fail(int error) {
  const HostOperation operation =
      character_device_ ? HostOperation::kWriteDevice : HostOperation::kWriteDisk;
  const int number = failure_for_errno(operation, error);
  waiting_ = 0;
  file_system_.close(handle_);
  handle_ = -1;
  failed_ = true;
  raise_failure(number);
}

void DiskFileChannel::flush() {
  if (truncation_pending_) {
    if (const int r = file_system_.cut(handle_); r < 0) fail(-r);
    truncation_pending_ = false;
  }
  const char* next = buffer_.data();
  std::size_t left = static_cast<std::size_t>(waiting_);
  while (left > 0) {
    const long n = file_system_.write(handle_, next, left);
    if (n < 0) fail(static_cast<int>(-n));
    if (n == 0) fail(ENOSPC);  // stored nothing: the disk is full
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  waiting_ = 0;
}

void DiskFileChannel::close() {
  if (handle_ < 0) return;
  if (waiting_ > 0 || truncation_pending_) flush();
  if (!character_device_) file_system_.seek_to_end(handle_);
  const int r = file_system_.close(handle_);
  handle_ = -1;
  if (r < 0) {
    failed_ = true;
    raise_failure(failure_for_errno(
        character_device_ ? HostOperation::kWriteDevice : HostOperation::kWriteDisk, -r));
  }
}

void PrinterChannel::translate(unsigned char byte, std::string& out) {
  if (byte == 0x1A) return;
  if (byte >= 0x20) {
    ++state_.column;
  } else if (byte == '\r') {
    state_.column = 0;
  } else if (byte == 0x08 && state_.column > 0) {
    --state_.column;
  }
  out.push_back(static_cast<char>(byte));
  if (binary_) return;
  if (byte == '\r') out.push_back('\n');
  if (byte >= 0x20 && state_.width != kNoLimit && state_.column >= state_.width) {
    out.append("\r\n");
    state_.column = 0;
  }
}

void PrinterChannel::fail(int number) {
  port_.reset();
  job_.reset();
  failed_ = true;
  raise_failure(number);
}

void PrinterChannel::send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (job_ != nullptr) {
    std::string text;
    if (!binary_) job_text_.convert(bytes, text);
    const std::string& out = binary_ ? bytes : text;
    if (out.empty()) return;
    if (const QueueResult r = job_->write(out); r != QueueResult::kDone) {
      fail(failure_for_queue_result(r));
    }
    return;
  }
  if (port_ == nullptr) return;
  if (const int number = write_to_printer(*port_, bytes); number != 0) fail(number);
}

void PrinterChannel::close() {
  port_.reset();
  if (job_ == nullptr) return;
  const QueueResult r = job_->finish();
  job_.reset();
  if (r != QueueResult::kDone) fail(failure_for_queue_result(r));
}

void PrinterChannel::write_byte(unsigned char byte) {
  std::string out;
  translate(byte, out);
  send(out);
}

void PrinterChannel::write_bytes(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) translate(static_cast<unsigned char>(b), out);
  send(out);
}

void PrinterChannel::write_line_end() {
  std::string out;
  translate('\r', out);  // the LF that the CR brings is the line end's own
  if (binary_) out.push_back('\n');
  send(out);
}

void ConsoleDeviceChannel::write_byte(unsigned char byte) {
  if (byte == 0xFF || byte == 0x1A) return;
  if (byte >= 0x20) {
    ++column_;
  } else if (byte == '\r') {
    column_ = 0;
  }
  waiting_.push_back(static_cast<char>(byte));
}

void ConsoleDeviceChannel::end_statement() {
  if (waiting_.empty()) return;
  std::string bytes;
  bytes.swap(waiting_);
  console_services().write_standard_output(bytes);
}

}  // namespace vx
