#include "console_layer/files/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console_layer/host/host_hooks.h"
#include "testing/file_test_fixture.h"
#include "testing/log_lines.h"
#include "testing/test_util.h"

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
  // From round 3000 on, blocks whose only stops are CRs (no NUL, no 0x1A), where the lines are
  // found inline, with lines of every length up to a few blocks of a device, read in pieces and
  // in whole blocks.
  const char crs_and_lfs[] = {'\r', '\n', '\r', '\r', 'y'};
  for (int round = 0; round < 5000; ++round) {
    const bool only_crs = round >= 3000;
    std::uniform_int_distribution<int> length(0, round < 2000 ? 40 : only_crs ? 3000 : 2000);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    std::string bytes;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      // Mostly letters, so lines also grow past one block.
      if (only_crs) {
        bytes.push_back(random() % 24 == 0 ? crs_and_lfs[random() % sizeof crs_and_lfs] : 'x');
      } else {
        bytes.push_back(random() % 4 == 0 ? alphabet[pick(random)] : 'x');
      }
    }
    const bool disk = round % 2 == 0;
    PieceFileSystem file_system(bytes, static_cast<unsigned>(round), only_crs && round % 4 < 2);
    InputFile input(file_system, 3, disk);
    std::vector<std::string> lines;
    while (!input.at_end()) lines.emplace_back(input.read_line().view());
    ASSERT_EQ(lines, reference_lines(bytes, disk)) << "round " << round;
  }
}

TEST(InputFileTest, ReadsWholeBlocksAndNoMore) {
  std::mt19937 random(3);
  std::string bytes = log_like_bytes(random, 2500);  // three disk blocks
  for (char& b : bytes) {
    if (b == '\x1A') b = 'z';
  }
  for (const bool disk : {true, false}) {
    const auto block = static_cast<std::size_t>(disk ? InputFile::kDiskBlock : InputFile::kBlock);
    PieceFileSystem file_system(bytes, 1, true);
    InputFile input(file_system, 3, disk);
    std::vector<std::string> lines;
    while (!input.at_end()) lines.emplace_back(input.read_line().view());
    EXPECT_EQ(lines, reference_lines(bytes, disk));
    // Each block once, and one read that finds the end.
    const std::size_t blocks = (bytes.size() + block - 1) / block;
    EXPECT_EQ(file_system.asked, std::vector<std::size_t>(blocks + 1, block));
  }

  // Behind a 0x1A in the second block nothing more is read.
  std::string cut = bytes.substr(0, InputFile::kDiskBlock + 700) + "\x1A" +
                    bytes.substr(InputFile::kDiskBlock + 700);
  PieceFileSystem cut_file_system(cut, 1, true);
  InputFile cut_input(cut_file_system, 3, true);
  std::vector<std::string> lines;
  while (!cut_input.at_end()) lines.emplace_back(cut_input.read_line().view());
  EXPECT_EQ(lines, reference_lines(cut, true));
  EXPECT_EQ(cut_file_system.asked.size(), 2u);
}

// The places where a line handed out where it stands in the block meets the block's edges,
// the end byte and the longest line, in disk blocks read whole and in device blocks.
TEST(InputFileTest, LinesAtTheEdgesOfTheBlockSplitAsTheRulesSay) {
  const std::size_t block = InputFile::kDiskBlock;
  // Whole lines that fill the first `bytes` of a block (each at most 30,002 bytes long).
  const auto lead = [](std::size_t bytes) {
    std::string s;
    while (bytes > 0) {
      const std::size_t n = std::min<std::size_t>(bytes, 30002);
      s += std::string(n - 2, 'p') + "\r\n";
      bytes -= n;
    }
    return s;
  };
  const std::string longest(Text::kMaxLength, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    bool too_long = false;  // a line one byte past the longest, its last
  };
  std::vector<Case> cases = {
      {"a CR at the block's end, its LF in the next", lead(block - 7) + "abcde\r\nnext\r\n"},
      {"a CR and an LF before it at the block's end", lead(block - 7) + "abcd\n\r\nx\r\n"},
      {"a line across the block's end", lead(block - 4) + "abcdefgh\r\nnext\r\n"},
      {"a CR at the block's end, the data's last byte", lead(block - 4) + "abc\r"},
      {"a 0x1A at the block's end", lead(block - 1) + "\x1A" + "hidden\r\n"},
      {"a 0x1A right after a CR at the block's end", lead(block - 4) + "abc\r\x1A" + "x\r\n"},
      {"a 0x1A in a line across the block's end", lead(block - 2) + "ab\x1A" + "cd\r\n"},
      {"the longest line in one block", longest + "\r\nafter\r\n"},
      {"the longest line across the block's end", lead(45536) + longest + "\r\nafter"},
      {"the longest line ended by the data's end", longest},
      {"one byte past the longest in one block", longest + "x\r\nafter\r\n", true},
      {"one byte past the longest across the block's end", lead(45536) + longest + "x\r\n", true},
  };
  // Lines of the lengths around the steps of the inline CR search, their CR at each place of
  // the last 80 bytes of a block, and an LF before the CR of some.
  for (const int length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100}) {
    for (int before_end = 1; before_end <= 80; ++before_end) {
      const std::size_t at = block - static_cast<std::size_t>(before_end + length);
      // Lines of 100 bytes up to `at`, the last one shorter (a lone CR for one byte).
      std::string bytes;
      for (std::size_t n = 0; n < at / 100; ++n) bytes += std::string(98, 'p') + "\r\n";
      if (const std::size_t rest = at % 100; rest > 0) {
        bytes += rest == 1 ? "\r" : std::string(rest - 2, 'p') + "\r\n";
      }
      std::string line(static_cast<std::size_t>(length), 'q');
      if (length > 0 && before_end % 3 == 0) line.back() = '\n';
      cases.push_back({"a line's CR near the block's end", bytes + line + "\r\nrest\r\n"});
    }
  }
  for (const Case& c : cases) {
    for (const bool disk : {true, false}) {
      PieceFileSystem file_system(c.bytes, 1, true);
      InputFile input(file_system, 3, disk);
      std::vector<std::string> expected = reference_lines(c.bytes, disk);
      std::vector<std::string> lines;
      if (c.too_long) {
        // The lines before the long one, then its failure.
        while (expected.back().size() <= longest.size()) expected.pop_back();
        expected.pop_back();
        for (std::size_t i = 0; i < expected.size(); ++i) {
          lines.emplace_back(input.read_line().view());
        }
        EXPECT_EQ(lines, expected) << c.what;
        // Asked first, as a program asks, so that the line's block is at hand.
        EXPECT_FALSE(input.at_end());
        EXPECT_FAILURE(input.read_line(), failure::kIllegalFunctionCall);
        continue;
      }
      while (!input.at_end()) lines.emplace_back(input.read_line().view());
      EXPECT_EQ(lines, expected) << c.what << (disk ? " (disk)" : " (device)") << ", "
                                 << c.bytes.size() << " bytes";
    }
  }
}

// An ending signal that came before the end of the data ends the run by the signal: the hook
// that acts on signals is called before failure 62 is raised.
struct EndedBySignal {};
bool signal_came = false;

TEST(InputFileTest, AnEndingSignalThatCameWinsOverTheEndOfTheData) {
  install_host_hooks({.interrupted = [] {
    if (signal_came) throw EndedBySignal{};
  }});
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
  install_host_hooks({});
}

// The services as the estimator calls them, over the file table of a real directory.
}  // namespace
}  // namespace vx
