#include "console_layer/files/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "console_layer/host/signal_hook.h"
#include "console_layer/testing/file_test_fixture.h"
#include "console_layer/testing/log_lines.h"
#include "console_layer/testing/test_util.h"

namespace vx {
namespace {

// One file held in memory, read in pieces of random size up to the asked size, as a pipe
// or a slow device may deliver it, or else as a disk file delivers it; the sizes asked for
// are kept.
class PieceFileSystem : public FileSystem {
 public:
  PieceFileSystem(std::string bytes, unsigned seed, bool whole = false)
      : bytes_(std::move(bytes)), random_(seed), whole_(whole) {}

  std::vector<std::size_t> asked;

  long read(int, char* buffer, std::size_t size) override {
    asked.push_back(size);
    const std::size_t left = bytes_.size() - at_;
    if (left == 0) return 0;
    std::uniform_int_distribution<std::size_t> piece(1, std::min(size, left));
    const std::size_t n = whole_ ? std::min(size, left) : piece(random_);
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
  bool whole_;
};

TEST(InputFileTest, AnyBytesInAnyPiecesSplitAsTheRulesSay) {
  std::mt19937 random(7);
  const char alphabet[] = {'A', 'b', '\r', '\n', '\0', '\x1A', ' '};
  for (int round = 0; round < 3000; ++round) {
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

TEST(InputFileTest, ReadsWholeBlocksAndNoMore) {
  std::mt19937 random(3);
  std::string bytes = log_like_bytes(random, 60);
  for (char& b : bytes) {
    if (b == '\x1A') b = 'z';
  }
  PieceFileSystem file_system(bytes, 1, true);
  InputFile input(file_system, 3, true);
  std::vector<std::string> lines;
  while (!input.at_end()) lines.emplace_back(input.read_line().view());
  EXPECT_EQ(lines, reference_lines(bytes, true));
  // Each block once, and one read that finds the end.
  const std::size_t blocks = (bytes.size() + InputFile::kBlock - 1) / InputFile::kBlock;
  EXPECT_EQ(file_system.asked,
            std::vector<std::size_t>(blocks + 1, static_cast<std::size_t>(InputFile::kBlock)));

  // Behind a 0x1A in the second block nothing more is read.
  std::string cut = bytes.substr(0, 700) + "\x1A" + bytes.substr(700);
  PieceFileSystem cut_file_system(cut, 1, true);
  InputFile cut_input(cut_file_system, 3, true);
  lines.clear();
  while (!cut_input.at_end()) lines.emplace_back(cut_input.read_line().view());
  EXPECT_EQ(lines, reference_lines(cut, true));
  EXPECT_EQ(cut_file_system.asked.size(), 2u);
}

// An ending signal that came before the end of the data ends the run by the signal: the hook
// that acts on signals is called before failure 62 is raised.
struct EndedBySignal {};
bool signal_came = false;

TEST(InputFileTest, AnEndingSignalThatCameWinsOverTheEndOfTheData) {
  install_signal_hook([] {
    if (signal_came) throw EndedBySignal{};
  });
  for (const bool came : {false, true}) {
    PieceFileSystem file_system("line\r\n", 1);
    InputFile input(file_system, 3, false);
    EXPECT_EQ(input.read_line(), Text("line"));
    EXPECT_TRUE(input.at_end());
    signal_came = came;
    if (came) {
      EXPECT_THROW(input.read_line(), EndedBySignal);
    } else {
      EXPECT_FAILURE(input.read_line(), failure::kInputPastEndOfFile);
    }
    signal_came = false;
  }
  install_signal_hook(nullptr);
}

// The services as the estimator calls them, over the file table of a real directory.
}  // namespace
}  // namespace vx
