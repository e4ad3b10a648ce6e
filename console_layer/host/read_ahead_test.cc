#include "console_layer/host/read_ahead.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console_layer/host/file_system.h"

namespace vx {
namespace {

// Reads that give the planned results in turn: a positive count gives that many bytes that
// number the read, 0 the end, a negative value an error; past the plan, more ends.
struct PlannedReads {
  std::vector<long> plan;
  std::atomic<int> calls{0};

  long operator()(char* into, std::size_t size) {
    const int k = calls++;
    if (static_cast<std::size_t>(k) >= plan.size()) return 0;
    const long result = plan[static_cast<std::size_t>(k)];
    if (result <= 0) return result;
    const std::size_t n = std::min(size, static_cast<std::size_t>(result));
    std::memset(into, 'a' + k % 26, n);
    return static_cast<long>(n);
  }
};

// The results of reading through the ring with reads of `size`, until an end or an error.
std::vector<std::string> drain(ReadAhead& ahead, std::size_t size) {
  std::vector<std::string> results;
  for (;;) {
    std::string buffer(size, '\0');
    const long n = ahead.read(buffer.data(), size);
    if (n <= 0) {
      results.push_back(n == 0 ? "end" : "error " + std::to_string(-n));
      return results;
    }
    results.push_back(buffer.substr(0, static_cast<std::size_t>(n)));
  }
}

TEST(ReadAheadTest, GivesTheResultsOfTheReadsInOrderThenReadsDirectly) {
  // More blocks than the ring holds, a short one, then the end; then an error, then more bytes.
  PlannedReads reads;
  for (int k = 0; k < 200; ++k) reads.plan.push_back(512);
  reads.plan.push_back(100);
  reads.plan.push_back(0);
  reads.plan.push_back(-EIO);
  reads.plan.push_back(7);
  ReadAhead ahead([&reads](char* into, std::size_t n) { return reads(into, n); });
  const std::vector<std::string> results = drain(ahead, 512);
  ASSERT_EQ(results.size(), 202u);
  for (int k = 0; k < 200; ++k) {
    EXPECT_EQ(results[static_cast<std::size_t>(k)], std::string(512, 'a' + k % 26)) << k;
  }
  EXPECT_EQ(results[200], std::string(100, 'a' + 200 % 26));
  EXPECT_EQ(results[201], "end");
  // After the end the thread has stopped, and each read is one read of the file.
  char buffer[512];
  EXPECT_EQ(ahead.read(buffer, sizeof buffer), -EIO);
  EXPECT_EQ(ahead.read(buffer, sizeof buffer), 7);
  EXPECT_EQ(reads.calls.load(), 204);
}

TEST(ReadAheadTest, AnErrorEndsTheReadingAheadAndSmallerReadsTakeABlockInPieces) {
  PlannedReads reads;
  reads.plan = {512, -EIO, 512};
  ReadAhead ahead([&reads](char* into, std::size_t n) { return reads(into, n); });
  const std::vector<std::string> results = drain(ahead, 200);
  const std::vector<std::string> expected = {std::string(200, 'a'), std::string(200, 'a'),
                                             std::string(112, 'a'), "error 5"};
  EXPECT_EQ(results, expected);
  EXPECT_EQ(reads.calls.load(), 2);  // nothing is read ahead past the error
}

TEST(ReadAheadTest, StopsWhileTheRingIsFullOrTheReadsGoOn) {
  for (const int taken : {0, 1, 40}) {
    PlannedReads reads;
    reads.plan.assign(100000, 512);
    {
      ReadAhead ahead([&reads](char* into, std::size_t n) { return reads(into, n); });
      char buffer[512];
      for (int k = 0; k < taken; ++k) ASSERT_EQ(ahead.read(buffer, sizeof buffer), 512);
    }  // must not hang
    EXPECT_LE(reads.calls.load(), taken + static_cast<int>(ReadAhead::kSlots) + 1);
  }
}

// The real file system reads a regular file ahead and gives the same bytes as plain reads.
TEST(ReadAheadTest, ARegularFileReadsTheSameThroughTheFileSystem) {
  char pattern[] = "/tmp/vxraXXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  std::string bytes;
  for (int k = 0; k < 100000; ++k) bytes.push_back(static_cast<char>(k * 7 % 251));
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  ::close(fd);
  PosixFileSystem host;
  for (int round = 0; round < 2; ++round) {  // the handle's number comes again after a close
    const int handle = host.open_for_reading(pattern);
    ASSERT_GE(handle, 0);
    std::string read;
    std::vector<long> sizes;
    char block[512];
    long n;
    while ((n = host.read(handle, block, sizeof block)) > 0) {
      read.append(block, static_cast<std::size_t>(n));
      sizes.push_back(n);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(sizes.size(), 196u);  // 195 whole blocks and 160 bytes
    EXPECT_EQ(sizes.back(), 160);
    EXPECT_EQ(host.close(handle), 0);
  }
  ::unlink(pattern);
}

}  // namespace
}  // namespace vx
