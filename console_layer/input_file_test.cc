/*
 * Checks how InputFile splits bytes into lines by comparing it with a second, byte-by-byte
 * splitter on random data. Each round builds a byte string, serves it through PieceFileSystem in
 * pieces of random size and reads lines until at_end. The result must equal that of
 * reference_lines, which sees the whole string at once, so the lines may not depend on where a
 * read happened to stop.
 */
#include "console_layer/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vx {
namespace {

// One file held in memory, read in pieces of random size up to the asked size, as a pipe
// or a slow device may deliver it.
class PieceFileSystem : public FileSystem {
 public:
  PieceFileSystem(std::string bytes, unsigned seed) : bytes_(std::move(bytes)), random_(seed) {}

  long read(int, char* buffer, std::size_t size) override {
    const std::size_t left = bytes_.size() - at_;
    if (left == 0) return 0;
    // At least 1 byte, since InputFile takes a read of 0 as the end of the data; left is above 0
    // here, so the range is not empty.
    std::uniform_int_distribution<std::size_t> piece(1, std::min(size, left));
    const std::size_t n = piece(random_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  int close(int) override { return 0; }
  int open_for_reading(const std::string&) override { return -ENOSYS; }
  int open_for_writing(const std::string&) override { return -ENOSYS; }
  long write(int, const char*, std::size_t) override { return -ENOSYS; }
  int cut(int) override { return -ENOSYS; }
  int seek_to_end(int) override { return -ENOSYS; }
  int kind(int, FileKind*, FileIdentity*) override { return -ENOSYS; }
  int list(const std::string&, std::vector<HostEntry>*) override { return -ENOSYS; }
  int working_directory(std::string*) override { return -ENOSYS; }
  std::int64_t free_bytes(const std::string&) override { return -ENOSYS; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::mt19937 random_;
};

// The splitting rules one byte at a time, as plainly as they can be written.
std::vector<std::string> reference_lines(std::string data, bool disk) {
  // Without a 0x1A, find gives npos and substr keeps the whole string.
  if (disk) data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char b = data[i++];
      if (b == '\0') continue;
      // NULs are gone before this test, so a CR after LF and NUL is kept too: "a\n\0\rb\r" is the
      // one line "a\n\rb".
      if (b == '\r' && (line.empty() || line.back() != '\n')) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      line.push_back(b);
    }
    // Also reached when the data ends without a CR; "a\r" gives one line, with no empty one after
    // it.
    lines.push_back(line);
  }
  return lines;
}

TEST(InputFileTest, AnyBytesInAnyPiecesSplitAsTheRulesSay) {
  std::mt19937 random(7);
  const char alphabet[] = {'A', 'b', '\r', '\n', '\0', '\x1A', ' '};
  for (int round = 0; round < 3000; ++round) {
    // Short strings often end in the middle of a rule; the last 1000 rounds can pass the 512-byte
    // block.
    std::uniform_int_distribution<int> length(0, round < 2000 ? 40 : 2000);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    std::string bytes;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      // Mostly letters, so lines also grow past one block.
      bytes.push_back(random() % 4 == 0 ? alphabet[pick(random)] : 'x');
    }
    const bool disk = round % 2 == 0;
    PieceFileSystem file_system(bytes, static_cast<unsigned>(round));
    InputFile input(file_system, 3, disk);
    std::vector<std::string> lines;
    while (!input.at_end()) lines.emplace_back(input.read_line().view());
    ASSERT_EQ(lines, reference_lines(bytes, disk)) << "round " << round;
  }
}

}  // namespace
}  // namespace vx
