#include "console_layer/host/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

class FileSystemReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vx_file_system_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A file of `size` bytes that tell their offsets apart, and its bytes.
  std::string make_file(const std::string& name, std::size_t size, char salt = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251 + salt);
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return bytes;
  }

  // Reads the handle to its end in reads of `size`; the bytes, and the result that ended it.
  std::string read_all(int handle, std::size_t size, long* last) {
    std::string got;
    std::vector<char> buffer(size);
    char* const block = buffer.data();
    for (;;) {
      const long n = fs_.read(handle, block, size);
      if (n <= 0) {
        *last = n;
        return got;
      }
      EXPECT_LE(static_cast<std::size_t>(n), size);
      got.append(block, static_cast<std::size_t>(n));
    }
  }

  PosixFileSystem fs_;
  std::string dir_;
};

// Reads of a regular file are served out of large reads: the same bytes in blocks of at most
// the size asked, across the large reads' edges, then the end, and the end again.
TEST_F(FileSystemReadTest, RegularFileGivesItsBytesThenItsEnd) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{200000}}) {
    const std::string bytes = make_file("LOG", size);
    for (const std::size_t block : {std::size_t{512}, std::size_t{1000}, std::size_t{7},
                                    std::size_t{65536}, std::size_t{70000}}) {
      const int handle = fs_.open_for_reading(dir_ + "/LOG");
      ASSERT_GE(handle, 0);
      long last = 1;
      EXPECT_EQ(read_all(handle, block, &last), bytes) << size << " bytes in reads of " << block;
      EXPECT_EQ(last, 0);
      char byte;
      EXPECT_EQ(fs_.read(handle, &byte, 1), 0);
      EXPECT_EQ(fs_.close(handle), 0);
    }
  }
}

// Small and large reads mixed: a large read takes the bytes held from a small one first.
TEST_F(FileSystemReadTest, LargeReadsAfterSmallOnesKeepTheOrder) {
  const std::string bytes = make_file("LOG", 300000);
  const int handle = fs_.open_for_reading(dir_ + "/LOG");
  ASSERT_GE(handle, 0);
  std::vector<char> buffer(100000);
  std::string got;
  for (std::size_t k = 0;; ++k) {
    const long n = fs_.read(handle, buffer.data(), k % 2 == 0 ? 7 : buffer.size());
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(fs_.close(handle), 0);
}

// A handle number given anew reads its own file, never the bytes left from the one before.
TEST_F(FileSystemReadTest, ReopenedHandleForgetsTheBytesBefore) {
  make_file("A", 100000, 'a');
  const std::string b = make_file("B", 3000, 'b');
  const int first = fs_.open_for_reading(dir_ + "/A");
  char block[512];
  ASSERT_EQ(fs_.read(first, block, sizeof block), 512);
  fs_.close(first);
  const int second = fs_.open_for_reading(dir_ + "/B");
  ASSERT_EQ(second, first);
  long last = 1;
  EXPECT_EQ(read_all(second, 512, &last), b);
  fs_.close(second);
}

// A pipe is read as asked: a read of 512 takes 512 bytes, and the rest stays in the pipe.
TEST_F(FileSystemReadTest, PipeIsReadAsAsked) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes(1000, 'p');
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), 1000);
  close(ends[1]);
  const int handle = fs_.open_for_reading("/dev/fd/" + std::to_string(ends[0]));
  ASSERT_GE(handle, 0);
  char block[512];
  EXPECT_EQ(fs_.read(handle, block, sizeof block), 512);
  char rest[1000];
  EXPECT_EQ(read(ends[0], rest, sizeof rest), 488);
  fs_.close(handle);
  close(ends[0]);
}

// The kinds of entries as the listing tells them and as a lookup by name finds them: a
// directory, a file, a link to each (followed), a link that leads nowhere (an entry, no
// directory), and a name that is not there.
TEST_F(FileSystemReadTest, ListingAndLookupTellDirectoriesApart) {
  make_file("file", 1);
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("dir", (dir_ + "/to dir").c_str()), 0);
  ASSERT_EQ(symlink("file", (dir_ + "/to file").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ + "/dangling").c_str()), 0);
  const std::map<std::string, bool> expected = {
      {"file", false}, {"dir", true}, {"to dir", true}, {"to file", false}, {"dangling", false}};
  std::vector<HostEntry> entries;
  ASSERT_EQ(fs_.list(dir_, &entries), 0);
  std::map<std::string, bool> listed;
  for (const HostEntry& e : entries) listed[e.name] = e.is_directory;
  EXPECT_EQ(listed, expected);
  for (const auto& [name, is_directory] : expected) {
    HostEntry found;
    EXPECT_EQ(fs_.look_up(dir_, name, &found), 0) << name;
    EXPECT_EQ(found.name, name);
    EXPECT_EQ(found.is_directory, is_directory) << name;
  }
  HostEntry none;
  EXPECT_EQ(fs_.look_up(dir_, "missing", &none), -ENOENT);
  EXPECT_EQ(fs_.look_up(dir_ + "/file", "x", &none), -ENOTDIR);
}

// Standard output and error have identities like any open file; a device node says so.
TEST_F(FileSystemReadTest, StandardStreamsAndDeviceNodes) {
  FileIdentity out;
  ASSERT_EQ(fs_.standard_stream(1, &out), 0);
  FileIdentity standard;
  FileKind kind;
  ASSERT_EQ(fs_.kind(1, &kind, &standard), 0);
  EXPECT_EQ(out, standard);
  EXPECT_EQ(fs_.standard_stream(0, &out), -EBADF);
  const int null_handle = fs_.open_for_writing("/dev/null");
  ASSERT_GE(null_handle, 0);
  FileIdentity null_identity;
  ASSERT_EQ(fs_.kind(null_handle, &kind, &null_identity), 0);
  EXPECT_TRUE(null_identity.device_node);
  fs_.close(null_handle);
  make_file("file", 1);
  const int file_handle = fs_.open_for_reading(dir_ + "/file");
  FileIdentity file_identity;
  ASSERT_EQ(fs_.kind(file_handle, &kind, &file_identity), 0);
  EXPECT_FALSE(file_identity.device_node);
  fs_.close(file_handle);
}

}  // namespace
}  // namespace vx
