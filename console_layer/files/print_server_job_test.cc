#include "console_layer/files/print_server_job.h"

#include <string>
#include <vector>

#include "testing/print_job_fixture.h"
#include "testing/test_util.h"

namespace vx {
namespace {

std::string job_text(const std::vector<std::string>& pieces, std::string* held = nullptr) {
  PrintJobText text;
  std::string out;
  for (const std::string& piece : pieces) text.convert(piece, out);
  if (held != nullptr) *held = text.held();
  return out;
}

TEST(PrintJobTextTest, GlyphsControlsAndTheFormFeedThatEndsTheJob) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;  // what the job gets; the rest is held back
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"Calls 3\r\n"}, "Calls 3\r\n", "ASCII and the line end as they are"},
      {{"\xDA\xC4\xBF\xB3\xC0\xD9"}, "┌─┐│└┘", "box drawing"},
      {{"\x01\x08\x09\x1B\x7F\xFF\xE1"},
       "☺◘○←⌂\u00A0ß",
       "every other byte is its glyph, controls included"},
      {{std::string("a\0b", 3)}, "a b", "the byte 0 is the blank glyph"},
      {{"last\r\n\f\r\n"}, "last\r\n", "the closing form feed and its line end are dropped"},
      {{"page 1\r\n\f\r\n", "page 2\r\n"},
       "page 1\r\n\f\r\npage 2\r\n",
       "a form feed that more text follows stays"},
      {{"\f\r\n\f\r\n"}, "\f\r\n", "of two at the end only the last ends the job"},
      {{"\f", "\r", "\n", "x"}, "\f\r\nx", "held across writes"},
  };
  for (const Case& c : cases) EXPECT_EQ(job_text(c.pieces), c.expected) << c.why;
  // Byte by byte gives the same as all at once.
  const std::string report = "\xB3 1 \xB3\r\n\f\r\nx\f\r\n";
  std::vector<std::string> bytes;
  for (const char b : report) bytes.emplace_back(1, b);
  EXPECT_EQ(job_text(bytes), job_text({report}));
}

TEST(PrintServerFailureTest, EachResultItsNumber) {
  EXPECT_EQ(print_server_failure(QueueResult::kNoServer), failure::kDeviceUnavailable);
  EXPECT_EQ(print_server_failure(QueueResult::kNoDestination), failure::kDeviceUnavailable);
  EXPECT_EQ(print_server_failure(QueueResult::kRefused), failure::kDeviceIoError);
  EXPECT_EQ(print_server_failure(QueueResult::kWriteFailed), failure::kDeviceIoError);
  EXPECT_EQ(print_server_failure(QueueResult::kNoProgress), failure::kDeviceTimeout);
}

// The job gets the bytes a printer port would get (CR LF line ends, a break after 80
// printable bytes), as UTF-8 text, and is finished at close_all without its closing form feed.
TEST_F(PrintJobTest, AJobGetsThePrinterBytesAsTextAndIsFinishedAtClose) {
  queue_table().open_for_output("lpt2:", 2);
  ASSERT_EQ(queues_.jobs.size(), 1u);
  EXPECT_EQ(queues_.jobs[0].index, 1);
  EXPECT_EQ(queues_.jobs[0].title, "veldorax: LPT2:");
  EXPECT_EQ(queues_.jobs[0].format, DocumentFormat::kText);
  EXPECT_EQ(queue_table().output_channel(2).width(), 80);
  line(2, "\xDA\xC4\xBF");
  line(2, std::string(85, 'p'));
  line(2, "\f");
  EXPECT_FALSE(queues_.jobs[0].finished);
  queue_table().close_all();
  EXPECT_TRUE(queues_.jobs[0].finished);
  EXPECT_EQ(queues_.jobs[0].bytes, "┌─┐\r\n" + std::string(80, 'p') + "\r\nppppp\r\n");
}

TEST_F(PrintJobTest, BinaryJobsGetTheBytesRaw) {
  queue_table().open_for_output("LPT1: BIN", 2);
  ASSERT_EQ(queues_.jobs.size(), 1u);
  EXPECT_EQ(queues_.jobs[0].format, DocumentFormat::kRaw);
  line(2, "\xB3" + std::string(85, 'p'));
  line(2, "\f");
  queue_table().close_all();
  EXPECT_EQ(queues_.jobs[0].bytes, "\xB3" + std::string(85, 'p') + "\r\n\f\r\n");
}

// Where the printer has a device node, it is used exactly as without a print server, also
// when it cannot be opened.
TEST_F(PrintJobTest, ADeviceNodeWins) {
  NoPrinters unavailable;  // each printer has a device, none opens
  table_ = std::make_unique<FileTable>(real_, unavailable, &queues_);
  EXPECT_FAILURE(table_->open_for_output("LPT1:", 2), failure::kDeviceUnavailable);
  EXPECT_EQ(queues_.starts, 0);
}

TEST_F(PrintJobTest, JobsThatDoNotStartFailTheOpen) {
  const std::pair<QueueResult, int> cases[] = {
      {QueueResult::kNoServer, failure::kDeviceUnavailable},
      {QueueResult::kNoDestination, failure::kDeviceUnavailable},
      {QueueResult::kRefused, failure::kDeviceIoError},
  };
  for (const auto& [result, number] : cases) {
    queues_.start_result = result;
    EXPECT_FAILURE(queue_table().open_for_output("LPT3:", 2), number);
    EXPECT_FAILURE(queue_table().output_channel(2), failure::kBadFileNameOrNumber);
  }
}

// A write that fails is 57 (24 when the server took nothing for the limit), abandons the job
// and frees the file number; the next open starts a new job.
TEST_F(PrintJobTest, AFailedWriteAbandonsTheJob) {
  const std::pair<QueueResult, int> cases[] = {
      {QueueResult::kWriteFailed, failure::kDeviceIoError},
      {QueueResult::kNoProgress, failure::kDeviceTimeout},
  };
  for (const auto& [write_failure, number] : cases) {
    table_.reset();
    queues_.jobs.clear();
    queues_.write_room = 12;
    queues_.write_failure = write_failure;
    queue_table().open_for_output("LPT1:", 2);
    line(2, "0123456789");
    EXPECT_FAILURE(line(2, "more"), number);
    ASSERT_EQ(queues_.jobs.size(), 1u);
    EXPECT_TRUE(queues_.jobs[0].abandoned);
    EXPECT_EQ(queues_.jobs[0].bytes, "0123456789\r\n");
    EXPECT_FAILURE(queue_table().output_channel(2), failure::kBadFileNameOrNumber);
    queues_.write_room = std::string::npos;
    queue_table().open_for_output("LPT1:", 2);
    EXPECT_EQ(queues_.jobs.size(), 2u);
  }
}

}  // namespace
}  // namespace vx
