// The output channels of open files and devices. A disk file (or a character device opened
// by a plain name) writes in 512-byte blocks, counts its column modulo 256, has width 255 and
// cuts its old contents when its first block is complete or at close; a character device
// writes its buffer at the end of every statement. A disk file whose room the host reserves
// (FileSystem::reserve) is written in large blocks: the room for the next large block is
// reserved when the block before it is complete, so a byte is buffered past the reserve never;
// where the reserve is refused (a file system without one, the disk or quota full, the
// file-size limit near) the file goes on in 512-byte writes. A failure for want of room thus
// comes at the statement and leaves the bytes that 512-byte writes give. A printer writes every
// byte at once and keeps the printer's own column: a CR gets its LF, a line breaks after 80
// printable bytes, and BIN mode passes the bytes as they come. A printer that is a
// print-server job hands the same bytes to the job (print_server_job.h), which is finished at
// close. SCRN: writes on the screen channel, CONS: through the standard-output path. The disk,
// device and printer channels never write the byte 0x1A; SCRN: and CONS: take it as any other
// byte, as the screen and standard output do.
//
// A write or close that fails closes the handle and marks the channel failed before the
// failure is raised: the table then treats the file number as free, the bytes that failed
// are dropped, and nothing is written twice.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_FILE_CHANNELS_H_
#define VELDORAX_CONSOLE_LAYER_FILES_FILE_CHANNELS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/face/output_channel.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/files/print_server_job.h"
#include "console_layer/host/file_system.h"
#include "console_layer/host/printer_port.h"

namespace vx {

// The column rule of the file and device channels: a byte of 0x20 or above adds a column, a
// CR sets it to 0, and any other byte leaves it (a printer also steps back on a backspace).
constexpr bool adds_a_column(unsigned char byte) { return byte >= 0x20; }

class FileChannel : public OutputChannel {
 public:
  // Writes what is waiting and closes the handle; raises the failure of that write after
  // marking the channel failed. Closing twice does nothing.
  virtual void close() = 0;
  bool failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

class DiskFileChannel final : public FileChannel {
 public:
  static constexpr int kBlock = 512;
  static constexpr int kLargeBlock = 64 * 1024;

  // `character_device`: no truncation, and the buffer goes out at the end of each statement.
  DiskFileChannel(FileSystem& file_system, int handle, bool character_device)
      : file_system_(file_system),
        handle_(handle),
        character_device_(character_device),
        truncation_pending_(!character_device),
        buffer_(kBlock) {}
  ~DiskFileChannel() override;

  int column() const override { return column_ + 1; }
  int width() const override { return kNoLimit; }
  void write_byte(unsigned char byte) override;
  void write_bytes(std::string_view bytes) override;
  // Speed: a disk file's line in one copy into the buffer. A failure of the write that its
  // bytes start names the statement whose byte filled the buffer.
  bool write_plain_line(const PlainLine& line) override;
  void write_line_end() override {
    write_byte('\r');
    write_byte('\n');
  }
  void end_statement() override {
    if (character_device_ && waiting_ > 0) flush();
  }
  void close() override;

 private:
  // How the blocks go out: each 512-byte block when complete, or a large block at a time
  // within the room reserved for it.
  enum class Blocks { kSmall, kLarge };

  // At a stop (the buffered bytes reach `stop_`, the end of a 512-byte block), does at once
  // what 512-byte writes do there: a failure names the statement whose byte reached it.
  void flush_when_full() {
    if (waiting_ == stop_) at_stop();
  }
  void at_stop();
  // A plain line that reaches the stop (out of line: the common line keeps no registers for
  // it).
  [[gnu::noinline]] void write_plain_line_to_stop(const PlainLine& line);
  // Reserves the room of the next large block; whether the host gave it.
  bool reserve_next();
  void flush();
  // The kind of write whose errors the errno table looks up: a disk file's or a device's.
  HostOperation write_operation() const;
  [[noreturn]] void fail(int error);
  // Gives back the room reserved past the end (once a reserve was asked).
  void give_back();

  FileSystem& file_system_;
  int handle_;
  bool character_device_;
  bool truncation_pending_;
  Blocks blocks_ = Blocks::kSmall;
  bool reserve_asked_ = false;
  std::uint8_t column_ = 0;
  int waiting_ = 0;
  int stop_ = kBlock;
  std::int64_t written_ = 0;   // bytes written since the cut
  std::int64_t reserved_ = 0;  // bytes from the cut on that have room reserved
  std::vector<char> buffer_;   // kBlock bytes, kLargeBlock once blocks are large
};

// The column and width of one printer, shared by every file number opened on it.
struct PrinterState {
  int column = 0;
  int width = 80;
};

class PrinterChannel : public FileChannel {
 public:
  PrinterChannel(PrinterState& state, std::unique_ptr<PrinterPort> port, bool binary)
      : state_(state), port_(std::move(port)), binary_(binary) {}
  PrinterChannel(PrinterState& state, std::unique_ptr<PrintServerJob> job, bool binary)
      : state_(state), job_(std::move(job)), binary_(binary) {}

  int column() const override { return state_.column + 1; }
  int width() const override { return state_.width; }
  void write_byte(unsigned char byte) override;
  void write_bytes(std::string_view bytes) override;
  void write_line_end() override;
  // A job is finished here: failure 57 when that fails.
  void close() override;

 private:
  // Adds the bytes that go to the printer for one written byte.
  void translate(unsigned char byte, std::string& out);
  void send(const std::string& bytes);
  [[noreturn]] void fail(int number);

  PrinterState& state_;
  std::unique_ptr<PrinterPort> port_;    // a printer device, or
  std::unique_ptr<PrintServerJob> job_;  // a print-server job
  bool binary_;
};

class ScreenDeviceChannel : public FileChannel {
 public:
  explicit ScreenDeviceChannel(OutputChannel& screen) : screen_(screen) {}
  int column() const override { return screen_.column(); }
  int width() const override { return screen_.width(); }
  void write_byte(unsigned char byte) override { screen_.write_byte(byte); }
  void write_bytes(std::string_view bytes) override { screen_.write_bytes(bytes); }
  void write_line_end() override { screen_.write_byte('\r'); }
  void end_statement() override { screen_.end_statement(); }
  void close() override {}

 private:
  OutputChannel& screen_;
};

class ConsoleDeviceChannel : public FileChannel {
 public:
  int column() const override { return column_ + 1; }
  int width() const override { return kNoLimit; }
  void write_byte(unsigned char byte) override;
  void write_line_end() override {
    write_byte('\r');
    write_byte('\n');
  }
  void end_statement() override;
  void close() override { end_statement(); }

 private:
  std::uint8_t column_ = 0;
  std::string waiting_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_FILE_CHANNELS_H_
