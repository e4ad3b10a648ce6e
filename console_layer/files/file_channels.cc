#include "console_layer/files/file_channels.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console_layer/face/layer.h"
#include "console_layer/face/plain_line.h"
#include "console_layer/failure/failure.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/files/printer_writes.h"
#include "console_layer/host/host_hooks.h"

namespace vx {

DiskFileChannel::~DiskFileChannel() {
  if (handle_ < 0) return;
  give_back();
  file_system_.close(handle_);
}

void DiskFileChannel::write_byte(unsigned char byte) {
  if (never_written(byte)) return;
  if (adds_a_column(byte)) {
    ++column_;
  } else if (byte == '\r') {
    column_ = 0;
  }
  // Relies on a free place in the buffer, which is why each addition is followed by a check for a
  // full block.
  buffer_[static_cast<std::size_t>(waiting_++)] = static_cast<char>(byte);
  flush_when_full();
}

void DiskFileChannel::write_bytes(std::string_view bytes) {
  // Each run of bytes that add a column, as far as the buffer has room, is copied whole; the
  // byte after it goes by write_byte.
  while (!bytes.empty()) {
    const std::string_view room = bytes.substr(0, static_cast<std::size_t>(stop_ - waiting_));
    const std::size_t run = run_of(room, adds_a_column);
    std::memcpy(buffer_.data() + waiting_, bytes.data(), run);
    waiting_ += static_cast<int>(run);
    column_ = static_cast<std::uint8_t>(column_ + run);
    bytes.remove_prefix(run);
    if (run == room.size()) {
      flush_when_full();
      continue;
    }
    write_byte(static_cast<unsigned char>(bytes[0]));
    bytes.remove_prefix(1);
  }
}

bool DiskFileChannel::write_plain_line(const PlainLine& line) {
  if (column_ != 0) return false;
  // A character device writes at the end of every statement, so its lines go by them.
  if (character_device_) return OutputChannel::write_plain_line(line);
  const std::string_view bytes = line.bytes();
  if (bytes.size() + 2 < static_cast<std::size_t>(stop_ - waiting_)) {
    // Most lines end short of the stop: the bytes and CR LF are put after the waiting ones.
    // Far from it, the line's padded bytes go whole (the blanks past its end are written over
    // by what comes next, and the stop lies within the buffer).
    char* const to = buffer_.data() + waiting_;
    if (static_cast<std::size_t>(stop_ - waiting_) >= PlainLine::kPadded) {
      std::memcpy(to, line.padded().data(), PlainLine::kPadded);
    } else {
      std::memcpy(to, bytes.data(), bytes.size());
    }
    to[bytes.size()] = '\r';
    to[bytes.size() + 1] = '\n';
    waiting_ += static_cast<int>(bytes.size() + 2);
    return true;
  }
  write_plain_line_to_stop(line);
  return true;
}

void DiskFileChannel::write_plain_line_to_stop(const PlainLine& line) {
  // In pieces up to each stop, each stop under the statement whose byte reached it.
  const std::string_view bytes = line.bytes();
  char all[PlainLine::kMaxSize + 2];
  std::memcpy(all, bytes.data(), bytes.size());
  all[bytes.size()] = '\r';
  all[bytes.size() + 1] = '\n';
  std::string_view rest(all, bytes.size() + 2);
  while (!rest.empty()) {
    const std::size_t n = std::min(rest.size(), static_cast<std::size_t>(stop_ - waiting_));
    std::memcpy(buffer_.data() + waiting_, rest.data(), n);
    waiting_ += static_cast<int>(n);
    rest.remove_prefix(n);
    if (waiting_ == stop_) {
      const SiteScope::Replace site(line.line_of(bytes.size() + 2 - rest.size() - 1));
      at_stop();
    }
  }
}

HostOperation DiskFileChannel::write_operation() const {
  return character_device_ ? HostOperation::kWriteDevice : HostOperation::kWriteDisk;
}

void DiskFileChannel::fail(int error) {
  const int number = failure_for_errno(write_operation(), error);
  waiting_ = 0;
  give_back();
  file_system_.close(handle_);
  handle_ = -1;
  failed_ = true;
  call_interrupted_hook();  // an ending signal that came already wins over the failure it caused
  raise_failure(number);
}

void DiskFileChannel::give_back() {
  // The bytes are all written by now; room left reserved past them only takes disk space, so
  // a host that cannot give it back costs no failure.
  if (reserve_asked_) file_system_.give_back(handle_);
}

bool DiskFileChannel::reserve_next() {
  reserve_asked_ = true;
  if (file_system_.reserve(handle_, reserved_, kLargeBlock) < 0) return false;
  reserved_ += kLargeBlock;
  return true;
}

void DiskFileChannel::at_stop() {
  if (character_device_) return flush();
  if (!reserve_asked_) {
    // The first block is complete: the old contents go, and the blocks are large from here
    // when the room for the first large block is there (it holds this block).
    if (truncation_pending_) {
      if (const int r = file_system_.cut(handle_); r < 0) fail(-r);
      truncation_pending_ = false;
    }
    if (reserve_next()) {
      blocks_ = Blocks::kLarge;
      buffer_.resize(kLargeBlock);
      stop_ = static_cast<int>(reserved_ - written_);
      return;
    }
    return flush();
  }
  // A large block is complete: it goes out within its reserve, and the next one is reserved
  // before a byte of it is buffered; else the rest goes out a 512-byte block at a time.
  flush();
  if (blocks_ == Blocks::kLarge && !reserve_next()) blocks_ = Blocks::kSmall;
  stop_ = blocks_ == Blocks::kLarge ? static_cast<int>(reserved_ - written_) : kBlock;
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
    written_ += n;
  }
  waiting_ = 0;
}

void DiskFileChannel::close() {
  if (handle_ < 0) return;
  if (waiting_ > 0 || truncation_pending_) flush();
  give_back();
  if (!character_device_) file_system_.seek_to_end(handle_);
  const int r = file_system_.close(handle_);
  handle_ = -1;
  if (r < 0) {
    failed_ = true;
    call_interrupted_hook();
    raise_failure(failure_for_errno(write_operation(), -r));
  }
}

void PrinterChannel::translate(unsigned char byte, std::string& out) {
  if (never_written(byte)) return;
  if (adds_a_column(byte)) {
    ++state_.column;
  } else if (byte == '\r') {
    state_.column = 0;
  } else if (byte == 0x08 && state_.column > 0) {
    --state_.column;
  }
  out.push_back(static_cast<char>(byte));
  // In binary mode the byte goes out alone, with no LF after a CR and no line break at the width.
  if (binary_) return;
  if (byte == '\r') out.push_back('\n');
  // The line breaks as soon as it is full: at width 80 the 80th byte is followed by CR LF.
  if (adds_a_column(byte) && state_.width != kNoLimit && state_.column >= state_.width) {
    out.append("\r\n");
    state_.column = 0;
  }
}

void PrinterChannel::fail(int number) {
  port_.reset();
  job_.reset();
  failed_ = true;
  call_interrupted_hook();  // an ending signal that came already wins over the failure it caused
  raise_failure(number);
}

void PrinterChannel::send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (job_ != nullptr) {
    if (const int number = job_->write(bytes); number != 0) fail(number);
    return;
  }
  // With neither job nor port, as after a failure or close, the bytes are dropped silently.
  if (port_ == nullptr) return;
  if (const int number = write_to_printer(*port_, bytes); number != 0) fail(number);
}

void PrinterChannel::close() {
  port_.reset();
  if (job_ == nullptr) return;
  const int number = job_->finish();
  // finish comes first, since its result decides whether the close failed.
  job_.reset();
  if (number != 0) fail(number);
}

void PrinterChannel::write_byte(unsigned char byte) {
  std::string out;
  translate(byte, out);
  send(out);
}

void PrinterChannel::write_bytes(std::string_view bytes) {
  std::string out;
  // The whole run is translated before one send, so the printer gets it in one piece.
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
  if (byte == 0xFF || never_written(byte)) return;
  if (adds_a_column(byte)) {
    ++column_;
  } else if (byte == '\r') {
    column_ = 0;
  }
  waiting_.push_back(static_cast<char>(byte));
}

void ConsoleDeviceChannel::end_statement() {
  if (waiting_.empty()) return;
  std::string bytes;
  // Taken out of waiting_ before the write, so a write that raises does not leave them to be
  // written again.
  bytes.swap(waiting_);
  console_services().write_standard_output(bytes);
}

}  // namespace vx
