// Arbitrary log bytes through the whole loop of the estimator: the log is read by the host
// file table (its blocks, the 0x1A end, read_line's splitting) from a file system in memory,
// every line goes through the line handling and the charges, and the table foot ends the
// run. The console and the report channel are in memory. A run may stop only through failure 5 (a
// manual-dial number shorter than its two trailing bytes) or 13 (a "%" or "&" in an elapsed field
// that does not fit); anything else is a finding. The lines read are also checked against a plain
// model of the splitting, so a fault in the table's quick paths shows up as a wrong line.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/failure/failure.h"
#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "console_layer/services/services.h"
#include "estimator/estimator.h"
#include "testing/test_layer.h"

namespace {

constexpr char kLogName[] = "FUZZ.LOG";

// A file system in memory that holds one file, /FUZZ.LOG, and is its own working directory;
// reads deliver whole blocks as a disk does. The table resolves names and splits lines
// over it exactly as over the host's.
class OneFileSystem : public vx::FileSystem {
 public:
  explicit OneFileSystem(std::string_view data) : data_(data) {}

  int open_for_reading(const std::string& path) override {
    if (path != "/FUZZ.LOG") return -ENOENT;
    position_ = 0;
    return 3;
  }
  int open_for_writing(const std::string&) override { return -EROFS; }
  long read(int, char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<long>(n);
  }
  long write(int, const char*, std::size_t) override { return -EBADF; }
  int cut(int) override { return -EBADF; }
  int seek_to_end(int) override { return 0; }
  int close(int) override { return 0; }
  int kind(int, vx::FileKind* kind, vx::FileIdentity* identity) override {
    *kind = vx::FileKind::kRegular;
    *identity = vx::FileIdentity{1, 1};
    return 0;
  }
  int list(const std::string& directory, std::vector<vx::HostEntry>* entries) override {
    if (directory != "/") return -ENOENT;
    entries->push_back(vx::HostEntry{"FUZZ.LOG", false});
    return 0;
  }
  int working_directory(std::string* path) override {
    *path = "/";
    return 0;
  }
  std::int64_t free_bytes(const std::string&) override { return 0; }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

// The host file table for the log, with the report channel in memory.
class LogOnlyTable : public vx::FileTable {
 public:
  LogOnlyTable(vx::FileSystem& file_system, vx::Printers& printers)
      : FileTable(file_system, printers) {}
  vx::OutputChannel& output_channel(int file_number) override {
    if (file_number == vx::kReportChannel) return report;
    return FileTable::output_channel(file_number);
  }
  vx::MemoryChannel report{vx::OutputChannel::kNoLimit};
};

class NoPrinters : public vx::Printers {
 public:
  std::unique_ptr<vx::PrinterPort> open(int) override { return nullptr; }
};

// The lines of a disk file as the splitting rules give them: the data ends at the first 0x1A;
// a CR ends a line unless the byte kept before it (NULs do not count) is an LF, and one LF
// right after the ending CR belongs to the line end; NULs are dropped; the end of the data
// ends the last line.
std::vector<std::string> model_lines(std::string_view data) {
  data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char c = data[i++];
      if (c == '\r' && (line.empty() || line.back() != '\n')) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      if (c != '\0') line.push_back(c);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The bytes without blanks and line ends.
std::string pieces(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "line handling: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A longer log could hold a line beyond the text maximum, which is another failure.
  if (size > static_cast<std::size_t>(vx::Text::kMaxLength)) return -1;
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = model_lines(log);

  vx::fakes::reset_estimator_variables();
  OneFileSystem file_system(log);
  NoPrinters printers;
  LogOnlyTable table(file_system, printers);
  vx::MemoryConsole console;
  vx::install_open_files(&table);
  vx::install_console_services(&console);

  std::size_t lines = 0;
  bool stopped = false;
  try {
    vx::open_for_input(kLogName, vx::kLogChannel);
    vx::write_table_head();
    while (vx::at_end(vx::kLogChannel) != -1) {
      vx::log_line = vx::read_line(vx::kLogChannel);
      if (lines >= expected.size()) finding("more lines than the log holds");
      if (vx::log_line.view() != expected[lines]) finding("a line split wrongly");
      ++lines;
      vx::line_handling();
    }
    vx::table_foot();
  } catch (const vx::Failure& f) {
    if (f.number() != vx::failure::kIllegalFunctionCall &&
        f.number() != vx::failure::kTypeMismatch) {
      std::fprintf(stderr, "failure %d after %zu lines\n", f.number(), lines);
      finding("a failure the log cannot cause");
    }
    stopped = true;
  }
  if (!stopped && lines != expected.size()) finding("fewer lines than the log holds");
  // A whole run ends its report with the form feed line.
  const std::string& report = table.report.bytes();
  if (!stopped && (report.size() < 3 || report.compare(report.size() - 3, 3, "\x0C\r\n") != 0)) {
    finding("a whole run without the form feed line");
  }
  // A failure comes between pieces, so the report ends with a line end; and it holds the
  // pieces of the screen, in order, whatever the two widths did to blanks and line ends.
  if (stopped && (report.size() < 2 || report.compare(report.size() - 2, 2, "\r\n") != 0)) {
    finding("a failure left a piece cut");
  }
  if (pieces(report) != pieces(console.screen.bytes()) + (stopped ? "" : "\x0C")) {
    finding("report and screen hold different pieces");
  }
  try {
    table.close_all();
  } catch (const vx::Failure&) {
    finding("closing the log failed");
  }
  vx::install_open_files(nullptr);
  vx::install_console_services(nullptr);
  return 0;
}
