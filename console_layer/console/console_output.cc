/*
 * Carries screen output either into the grid or, as a stream, into a block of bytes for one
 * descriptor. StreamChannel applies the line-end and column rules as bytes arrive, then appends
 * them to OutputBuffer, which holds them until the block must make room or flush() is called.
 * Glyph conversion waits until that write, so the block and the column count deal in the original
 * bytes.
 */
#include "console_layer/console/console_output.h"

#include <algorithm>
#include <cstring>

#include "console_layer/face/plain_line.h"
#include "console_layer/text/cp437.h"

namespace vx {

void OutputBuffer::append_in_blocks(std::string_view bytes) {
  while (!bytes.empty()) {
    // A full block is written only once another byte needs room, so an append that exactly fills
    // it writes nothing yet.
    if (used_ == kBlock) flush();
    const std::size_t n = std::min(bytes.size(), kBlock - used_);
    std::memcpy(block_ + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void OutputBuffer::append_line_in_blocks(const char* bytes, std::size_t size) {
  append(std::string_view(bytes, size), "\r\n");
}

std::string transcript_glyphs(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    switch (c) {
      case '\r':
      case '\n':
      case '\t':
      case '\a':
        out.push_back(c);
        break;
      case '\v':
      case '\f':
        out.append("\r\n");
        break;
      default:
        out.append(cp437_to_utf8(static_cast<unsigned char>(c)));
        break;
    }
  }
  return out;
}

void OutputBuffer::flush() {
  if (used_ == 0) return;
  const std::string_view block(block_, used_);
  // Judged on the raw byte and before used_ is cleared: line_open() relies on this once the block
  // is empty.
  line_open_ = !ends_line(block.back());
  if (glyphs_) {
    terminal_.write(descriptor_, transcript_glyphs(block));
  } else {
    terminal_.write(descriptor_, block);
  }
  used_ = 0;
}

void StreamChannel::write_byte(unsigned char byte) {
  if (written_as_is(byte)) {
    out_.append(static_cast<char>(byte));
    ++column_;
    return;
  }
  switch (byte) {
    case 0x00:
      ++column_;
      return;
    case 0x0A:
    // Each byte counts alone, so a CR LF pair passed in gives two line ends.
    case 0x0D:
      out_.append(kLineEnd);
      column_ = 1;
      return;
    case 0x09:
      out_.append('\t');
      // From column 8, 16 / 8 * 8 + 1 = 17; from 9, integer division drops the remainder of 17 and
      // gives 17 too.
      column_ = (column_ + 8) / 8 * 8 + 1;
      return;
    default:  // VT and FF
      out_.append(static_cast<char>(byte));
      column_ = 1;
      return;
  }
}

void StreamChannel::write_bytes(std::string_view bytes) {
  // Each run of bytes written as they are goes to the buffer whole; the byte after it by
  // write_byte.
  while (!bytes.empty()) {
    const std::size_t run = run_of(bytes, written_as_is);
    out_.append(bytes.substr(0, run));
    column_ += static_cast<int>(run);
    // Without a stopping byte, bytes[run] would lie past the end.
    if (run == bytes.size()) return;
    write_byte(static_cast<unsigned char>(bytes[run]));
    bytes.remove_prefix(run + 1);
  }
}

bool GridChannel::write_plain_line(const PlainLine& line) {
  if (screen_.column() != 1) return false;
  screen_.write_plain_bytes(line.bytes());
  screen_.new_line();
  return true;
}

bool StreamChannel::write_plain_line(const PlainLine& line) {
  // append_line writes its own CR LF, which must match kLineEnd.
  static_assert(kLineEnd == "\r\n");
  if (column_ != 1) return false;
  // column_ is already 1 and stays right after the line end.
  out_.append_line<PlainLine::kPadded>(line.padded().data(), line.bytes().size());
  return true;
}

void StreamChannel::write_line_end() {
  out_.append(kLineEnd);
  column_ = 1;
}

}  // namespace vx
