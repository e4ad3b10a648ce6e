#include "console_layer/host/print_queues.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/print_server.h"

namespace vx {
namespace {

TEST(PrinterOrderTest, DefaultFirstThenNamesWithoutCase) {
  struct Case {
    std::vector<Destination> destinations;
    std::vector<std::string> expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{}, {}, "no destination"},
      {{{"gamma", false}, {"Beta", false}, {"alpha", false}},
       {"alpha", "Beta", "gamma"},
       "no default: name order, capitals among the small letters"},
      {{{"alpha", false}, {"beta", false}, {"gamma", true}},
       {"gamma", "alpha", "beta"},
       "the default first, the rest in name order"},
      {{{"lp", false}, {"LP", false}, {"Lp", true}},
       {"Lp", "LP", "lp"},
       "names that differ only in case keep one order"},
      {{{"office/duplex", true}, {"office", false}, {"home", false}},
       {"office/duplex", "home", "office"},
       "a default instance"},
  };
  for (const Case& c : cases) EXPECT_EQ(printer_order(c.destinations), c.expected) << c.why;
}

// A private print server with three queues on loopback listeners, for the client library.
class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (make_print_server_queues() == nullptr) {
      GTEST_SKIP() << "built without libcups2-dev: there are no print-server destinations";
    }
    if (const std::string why = print_server::missing(); !why.empty()) GTEST_SKIP() << why;
    ::signal(SIGPIPE, SIG_IGN);
    ::unsetenv("LPDEST");  // the user's choice of a default would override the server's
    ::unsetenv("PRINTER");
    const std::string why = server_.start();
    ASSERT_EQ(why, "");
    queues_ = make_print_server_queues(server_.socket());
  }

  // Queues alpha, Beta and gamma, each on its own listener.
  void add_three_queues() {
    const char* names[] = {"gamma", "Beta", "alpha"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(listeners_[i].port(), 0);
      std::string why;
      ASSERT_TRUE(server_.add_socket_queue(names[i], listeners_[i].port(), &why)) << why;
    }
  }

  // A job on printer `index` with these bytes; its result, or the reason it did not start.
  QueueResult print(int index, const std::string& bytes,
                    DocumentFormat format = DocumentFormat::kText) {
    QueueResult result = QueueResult::kDone;
    std::unique_ptr<PrintJob> job = queues_->start_job(index, "veldorax: test", format, &result);
    if (job == nullptr) return result;
    if (const QueueResult r = job->write(bytes); r != QueueResult::kDone) return r;
    return job->finish();
  }

  print_server::PrintServer server_;
  print_server::ByteListener listeners_[3];  // gamma, Beta, alpha
  std::unique_ptr<PrintQueues> queues_;
};

TEST_F(PrintServerTest, PrintersAreTheDefaultThenTheOthersInNameOrder) {
  add_three_queues();
  ASSERT_TRUE(server_.set_default("gamma"));
  // Each job's bytes, streamed in pieces, reach that queue's printer unchanged.
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      queues_->start_job(0, "veldorax: LPT1:", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result) << server_.log();
  EXPECT_EQ(job->write("to the default\r\n"), QueueResult::kDone);
  EXPECT_EQ(job->write(std::string(100000, '\xC4')), QueueResult::kDone);
  EXPECT_EQ(job->finish(), QueueResult::kDone);
  EXPECT_EQ(print(1, "second\r\n"), QueueResult::kDone);
  EXPECT_EQ(print(2, "third\r\n", DocumentFormat::kRaw), QueueResult::kDone);
  EXPECT_EQ(print(3, "none\r\n"), QueueResult::kNoDestination);

  const std::vector<std::string> gamma = listeners_[0].jobs(1);
  ASSERT_EQ(gamma.size(), 1u) << server_.log();
  EXPECT_EQ(gamma[0], "to the default\r\n" + std::string(100000, '\xC4'));
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"second\r\n"});  // alpha
  EXPECT_EQ(listeners_[1].jobs(1), std::vector<std::string>{"third\r\n"});   // Beta
}

TEST_F(PrintServerTest, WithoutADefaultTheFirstNameIsPrinterOne) {
  add_three_queues();
  EXPECT_EQ(print(0, "first\r\n"), QueueResult::kDone);
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"first\r\n"});  // alpha
}

TEST_F(PrintServerTest, TheUsersOwnDefaultComesFirst) {
  add_three_queues();
  ASSERT_TRUE(server_.set_default("gamma"));
  ::setenv("LPDEST", "Beta", 1);
  const QueueResult first = print(0, "first\r\n");
  const QueueResult second = print(1, "second\r\n");
  ::unsetenv("LPDEST");
  EXPECT_EQ(first, QueueResult::kDone);
  EXPECT_EQ(second, QueueResult::kDone);
  EXPECT_EQ(listeners_[1].jobs(1), std::vector<std::string>{"first\r\n"});   // Beta
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"second\r\n"});  // alpha
}

TEST_F(PrintServerTest, NoQueueRefusalAndNoServer) {
  EXPECT_EQ(print(0, "x"), QueueResult::kNoDestination) << "a server without queues";
  add_three_queues();
  ASSERT_TRUE(server_.reject("alpha"));
  EXPECT_EQ(print(0, "x"), QueueResult::kRefused) << "a queue that rejects jobs";
  EXPECT_EQ(print(1, "y"), QueueResult::kDone) << "the next one still takes them";
  server_.stop();
  EXPECT_EQ(print(1, "z"), QueueResult::kNoServer);
}

TEST_F(PrintServerTest, AServerThatGoesAwayFailsTheJobAndAnAbandonedJobIsNotPrinted) {
  add_three_queues();
  QueueResult result = QueueResult::kDone;
  {
    std::unique_ptr<PrintJob> job =
        queues_->start_job(0, "veldorax: abandoned", DocumentFormat::kText, &result);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->write("never printed\r\n"), QueueResult::kDone);
  }
  EXPECT_TRUE(server_.wait_until_idle()) << "the abandoned job is still queued";
  std::unique_ptr<PrintJob> job =
      queues_->start_job(0, "veldorax: cut", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->write("some\r\n"), QueueResult::kDone);
  server_.stop();
  // The client library holds small writes back; a large one, or the end, meets the closed
  // connection.
  QueueResult last = job->write(std::string(1 << 20, 'x'));
  if (last == QueueResult::kDone) last = job->finish();
  EXPECT_EQ(last, QueueResult::kWriteFailed);
  EXPECT_TRUE(listeners_[2].jobs(1, 1000).empty());  // alpha printed neither
}

// A job cancelled on the server while its document comes in: the server refuses the
// document's end, and the job fails rather than being taken for printed.
TEST_F(PrintServerTest, AJobCancelledOnTheServerBeforeItsEndFails) {
  add_three_queues();
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      queues_->start_job(0, "veldorax: cancelled", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result);
  EXPECT_EQ(job->write(std::string(4096, 'x')), QueueResult::kDone);
  ASSERT_TRUE(server_.wait_for_document_bytes(60000)) << server_.log();
  const print_server::ToolResult cancelled = server_.tool({"/usr/bin/cancel", "-a", "alpha"});
  ASSERT_EQ(cancelled.status, 0) << cancelled.output;
  EXPECT_EQ(job->write("more\r\n"), QueueResult::kDone);
  EXPECT_EQ(job->finish(), QueueResult::kWriteFailed) << server_.log();
  job.reset();
  EXPECT_TRUE(server_.wait_until_idle()) << "a job is left";
  EXPECT_TRUE(listeners_[2].jobs(1, 1000).empty()) << "the cancelled job was printed";
}

// With the limit shortened to a second: a server that stops in the middle of a job fails the
// write as no progress and the job is cancelled, not printed cut; one that takes the connection
// and never answers is no server.
TEST_F(PrintServerTest, AStalledOrSilentServerGivesUpAtTheLimit) {
  add_three_queues();
  const std::unique_ptr<PrintQueues> short_queues =
      make_print_server_queues(server_.socket(), std::chrono::milliseconds(1000));
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      short_queues->start_job(0, "veldorax: stalled", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result);
  EXPECT_EQ(job->write(std::string(4096, 'x')), QueueResult::kDone);
  ASSERT_TRUE(server_.pause());
  // The server goes on while the job's cancel waits for its answer.
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server_.resume();
  });
  QueueResult last = QueueResult::kDone;
  for (int i = 0; i < 1000 && last == QueueResult::kDone; ++i) {
    last = job->write(std::string(65536, 'y'));
  }
  EXPECT_EQ(last, QueueResult::kNoProgress);
  EXPECT_EQ(job->write("z"), QueueResult::kWriteFailed) << "written again after the stall";
  job.reset();
  resume.join();
  EXPECT_TRUE(server_.wait_until_idle(10000)) << "a job is left";
  EXPECT_TRUE(listeners_[2].jobs(1, 2000).empty()) << "the cut job was printed";

  print_server::SilentListener silent;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(make_print_server_queues("127.0.0.1:" + std::to_string(silent.port()),
                                     std::chrono::milliseconds(1000))
                ->start_job(0, "veldorax: silent", DocumentFormat::kText, &result),
            nullptr);
  EXPECT_EQ(result, QueueResult::kNoServer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vx
