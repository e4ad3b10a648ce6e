#include "console_layer/files/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "console_layer/host/signal_hook.h"
#include "console_layer/services.h"
#include "console_layer/testing/file_test_fixture.h"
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

// The splitting rules one byte at a time, as plainly as they can be written.
std::vector<std::string> reference_lines(std::string data, bool disk) {
  if (disk) data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char b = data[i++];
      if (b == '\0') continue;
      if (b == '\r' && (line.empty() || line.back() != '\n')) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      line.push_back(b);
    }
    lines.push_back(line);
  }
  return lines;
}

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

// Random bytes whose lines are mostly of log length, so that their ends fall at every place
// of a block, with now and then a byte that the rules treat apart.
std::string log_like_bytes(std::mt19937& random, int lines) {
  const char odd[] = {'\r', '\n', '\0', '\x1A', '\r', '\n'};
  std::uniform_int_distribution<int> length(0, 130);
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    const int n = length(random);
    for (int k = 0; k < n; ++k) {
      bytes.push_back(random() % 40 == 0 ? odd[random() % sizeof odd]
                                         : static_cast<char>('a' + k % 26));
    }
    bytes.append(random() % 8 == 0 ? "\r" : "\r\n");
  }
  return bytes;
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
class ReadServicesTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_open_files(&table());
  }
  void TearDown() override {
    install_open_files(nullptr);
    FileLayerTest::TearDown();
  }
  std::vector<std::string> lines(int file_number) {
    std::vector<std::string> out;
    while (at_end(file_number) != -1) out.emplace_back(read_line(file_number).view());
    return out;
  }
};

TEST_F(ReadServicesTest, LinesSplitAsTheRulesSay) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::string bytes = log_like_bytes(random, 80);
    write_file("call.log", bytes);
    open_for_input("call.log", 1);
    ASSERT_EQ(lines(1), reference_lines(bytes, true)) << "round " << round;
    EXPECT_FAILURE(read_line(1), failure::kInputPastEndOfFile);
    close_all();
  }
}

TEST_F(ReadServicesTest, FileNumberChecksHoldAfterReads) {
  write_file("a.log", "first\r\nsecond\r\n");
  write_file("b.log", "other\r\n");
  open_for_input("a.log", 1);
  EXPECT_EQ(read_line(1), Text("first"));
  EXPECT_EQ(at_end(1), 0);
  EXPECT_FAILURE(at_end(2), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(read_line(0), failure::kBadFileNameOrNumber);
  close_all();
  EXPECT_FAILURE(at_end(1), failure::kBadFileNameOrNumber);
  EXPECT_FAILURE(read_line(1), failure::kBadFileNameOrNumber);
  // The number given to an output file, then to another input file.
  open_for_output("out.txt", 1);
  EXPECT_FAILURE(at_end(1), failure::kBadFileMode);
  EXPECT_FAILURE(read_line(1), failure::kInputPastEndOfFile);
  close_all();
  open_for_input("b.log", 1);
  EXPECT_EQ(lines(1), std::vector<std::string>{"other"});
}

}  // namespace
}  // namespace vx
