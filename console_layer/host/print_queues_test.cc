#include "console_layer/host/print_queues.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console_layer/host/host_hooks.h"
#include "testing/print_server.h"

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
      {{{"Zebra", false}, {"apple", false}}, {"apple", "Zebra"}, "Z folds to z"},
      {{{"Apple", false}, {"_x", false}}, {"_x", "Apple"}, "A folds to a, after the underscore"},
      {{{"a", false}, {"[x", false}, {"@x", false}},
       {"@x", "[x", "a"},
       "the bytes beside the capitals do not fold"},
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
  QueueResult last = QueueResult::kDone;
  for (int i = 0; i < 1000 && last == QueueResult::kDone; ++i) {
    last = job->write(std::string(65536, 'y'));
  }
  EXPECT_EQ(last, QueueResult::kNoProgress);
  EXPECT_EQ(job->write("z"), QueueResult::kWriteFailed) << "written again after the stall";
  // The server goes on while the job's cancel waits for its answer. It is resumed only once
  // the stall has been seen: resumed at a fixed time after the pause, a loaded machine could
  // let it go on before the writes had filled the sockets and waited out the limit.
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_.resume();
  });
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

// A run that is ending by a signal gives a stalled server only the short limit, not the whole
// limit of the call: a SIGTERM that came just before the stall still ends the run at once.
TEST_F(PrintServerTest, ARunEndingByASignalWaitsForAStallOnlyTheShortLimit) {
  add_three_queues();
  const std::unique_ptr<PrintQueues> queues =
      make_print_server_queues(server_.socket(), std::chrono::milliseconds(20000));
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      queues->start_job(0, "veldorax: ending", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result);
  EXPECT_EQ(job->write("the report\r\n"), QueueResult::kDone);
  // The signal comes while the job's end already waits for the stalled server.
  static std::atomic<bool> ending{false};
  ending = false;
  install_host_hooks({.ending = [] { return ending.load(); }});
  ASSERT_TRUE(server_.pause());
  const auto started = std::chrono::steady_clock::now();
  std::thread comes([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ending = true;
  });
  const QueueResult finished = job->finish();
  const auto took = std::chrono::steady_clock::now() - started;
  comes.join();
  install_host_hooks({});
  server_.resume();
  EXPECT_NE(finished, QueueResult::kDone);
  EXPECT_LT(took, std::chrono::seconds(5));
  job.reset();
  EXPECT_TRUE(server_.wait_until_idle(10000)) << "a job is left";
}

// A job open longer than the limit: the limit runs from the start of each call, so a stall
// shorter than it, late in the job, does not fail the job.
TEST_F(PrintServerTest, TheLimitRunsFromEachCallNotFromTheJobsStart) {
  add_three_queues();
  constexpr std::chrono::milliseconds kLimit(2000);
  const std::unique_ptr<PrintQueues> queues = make_print_server_queues(server_.socket(), kLimit);
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      queues->start_job(0, "veldorax: long", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result);
  EXPECT_EQ(job->write("early\r\n"), QueueResult::kDone);
  std::this_thread::sleep_for(kLimit + kLimit / 4);
  EXPECT_EQ(job->write("late\r\n"), QueueResult::kDone);
  // The server stalls for a quarter of the limit while the job's end waits for its answer.
  ASSERT_TRUE(server_.pause());
  std::thread resume([&] {
    std::this_thread::sleep_for(kLimit / 4);
    server_.resume();
  });
  EXPECT_EQ(job->finish(), QueueResult::kDone);
  resume.join();
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"early\r\nlate\r\n"});  // alpha
}

// The user's default instance of lpoptions is printer 1, with the instance's options: two
// copies, which the queue's printer gets one after the other.
TEST_F(PrintServerTest, TheUsersDefaultInstanceIsPrinterOneWithItsOptions) {
  add_three_queues();
  ASSERT_TRUE(server_.set_default("gamma"));
  const std::filesystem::path home = server_.dir() / "home";
  std::filesystem::create_directories(home / ".cups");
  std::ofstream(home / ".cups" / "lpoptions") << "Dest Beta/two copies=2\nDefault Beta/two\n";
  const char* const old_home = std::getenv("HOME");
  const std::string saved = old_home == nullptr ? "" : old_home;
  ::setenv("HOME", home.c_str(), 1);
  // The client library reads HOME once in each thread, at its first call there: the jobs are
  // sent from a new thread, whatever the tests before this one did in theirs.
  QueueResult first = QueueResult::kDone, second = QueueResult::kDone;
  std::thread([&] {
    first = print(0, "twice\r\n");
    second = print(1, "once\r\n");
  }).join();
  if (old_home != nullptr) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(first, QueueResult::kDone);
  EXPECT_EQ(second, QueueResult::kDone);
  EXPECT_EQ(listeners_[1].jobs(1), std::vector<std::string>{"twice\r\ntwice\r\n"});  // Beta
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"once\r\n"});  // alpha, next in order
}

// LPDEST or PRINTER naming no queue: printer 1 is none, as the print command refuses it, and
// printers 2 and 3 are the queues in name order (the server's default is not the user's).
TEST_F(PrintServerTest, AUsersDefaultThatNamesNoQueueIsNoPrinter) {
  add_three_queues();
  ASSERT_TRUE(server_.set_default("gamma"));
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    SCOPED_TRACE(variable);
    ::setenv(variable, "nosuch", 1);
    const QueueResult first = print(0, "never\r\n");
    const QueueResult second = print(1, "second\r\n");
    const QueueResult third = print(2, "third\r\n");
    ::unsetenv(variable);
    EXPECT_EQ(first, QueueResult::kNoDestination);
    EXPECT_EQ(second, QueueResult::kDone);
    EXPECT_EQ(third, QueueResult::kDone);
  }
  EXPECT_EQ(listeners_[2].jobs(2), (std::vector<std::string>{"second\r\n", "second\r\n"}));
  EXPECT_EQ(listeners_[1].jobs(2), (std::vector<std::string>{"third\r\n", "third\r\n"}));
  EXPECT_TRUE(listeners_[0].jobs(1, 500).empty()) << "the server's default printed";
}

// A queue that needs a password: no password is given, so the job is refused at once; one
// that needs it to release and cancel fails at its end, its job left held on the server.
TEST_F(PrintServerTest, AQueueThatNeedsAPasswordRefusesTheJobAtOnce) {
  add_three_queues();
  print_server::IppProxy network(server_);  // no local credentials over the network
  ASSERT_NE(network.port(), 0);
  const std::unique_ptr<PrintQueues> queues = make_print_server_queues(network.address());
  ASSERT_TRUE(server_.set_policy("alpha", "password-to-print"));
  ASSERT_TRUE(server_.set_policy("Beta", "password-to-release"));
  const auto started = std::chrono::steady_clock::now();
  QueueResult result = QueueResult::kDone;
  EXPECT_EQ(queues->start_job(0, "veldorax: password", DocumentFormat::kText, &result), nullptr);
  EXPECT_EQ(result, QueueResult::kRefused);
  std::unique_ptr<PrintJob> job =
      queues->start_job(1, "veldorax: release", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result) << server_.log();
  EXPECT_EQ(job->write("held\r\n"), QueueResult::kDone);
  EXPECT_EQ(job->finish(), QueueResult::kWriteFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string left = server_.unfinished_jobs();
  EXPECT_NE(left.find("Beta-"), std::string::npos) << left;
  EXPECT_EQ(left.find("alpha-"), std::string::npos) << left;
  EXPECT_TRUE(listeners_[1].jobs(1, 500).empty());
}

// A server whose connection does not complete in the connect call itself, as one on another
// host: the proxy's accept queue is full when the job starts, so the first SYN is dropped and
// the connection completes when it is sent again, about a second later, within the limit.
TEST_F(PrintServerTest, AServerThatTakesTheConnectionLateTakesTheJob) {
  add_three_queues();
  print_server::IppProxy late(server_, print_server::IppProxy::Start::kQueueFull);
  ASSERT_NE(late.port(), 0);
  if (!late.not_full().empty()) GTEST_SKIP() << late.not_full();
  const std::unique_ptr<PrintQueues> queues =
      make_print_server_queues(late.address(), std::chrono::milliseconds(6000));
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job =
      queues->start_job(0, "veldorax: late", DocumentFormat::kText, &result);
  ASSERT_NE(job, nullptr) << static_cast<int>(result) << server_.log();
  EXPECT_EQ(job->write("late\r\n"), QueueResult::kDone);
  EXPECT_EQ(job->finish(), QueueResult::kDone);
  EXPECT_EQ(listeners_[2].jobs(1), std::vector<std::string>{"late\r\n"});  // alpha
}

// A release whose answer is lost: the job's state settles it. Released and printed, the job
// is done; the release lost on the way, the job is still held: it is cancelled, and the time-
// out reported. A creation whose answer is lost leaves no held job either.
TEST_F(PrintServerTest, ALostAnswerIsSettledByTheJobsState) {
  add_three_queues();
  constexpr int kCreateJob = 0x05, kReleaseJob = 0x0D;
  struct Case {
    int operation;
    print_server::IppProxy::Fate fate;
    QueueResult start, finish;
    bool printed;
    const char* why;
  };
  using Fate = print_server::IppProxy::Fate;
  const Case cases[] = {
      {kReleaseJob, Fate::kAnswerLost, QueueResult::kDone, QueueResult::kDone, true,
       "released, the answer lost"},
      {kReleaseJob, Fate::kSwallowed, QueueResult::kDone, QueueResult::kNoProgress, false,
       "the release lost"},
      {kCreateJob, Fate::kAnswerLost, QueueResult::kNoServer, QueueResult::kDone, false,
       "created, the answer lost"},
  };
  std::size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    print_server::IppProxy proxy(server_);
    ASSERT_NE(proxy.port(), 0);
    proxy.set_fate(c.operation, c.fate);
    const std::unique_ptr<PrintQueues> queues =
        make_print_server_queues(proxy.address(), std::chrono::milliseconds(1000));
    QueueResult result = QueueResult::kDone;
    std::unique_ptr<PrintJob> job =
        queues->start_job(0, "veldorax: lost", DocumentFormat::kText, &result);
    EXPECT_EQ(job == nullptr ? result : QueueResult::kDone, c.start);
    if (job != nullptr) {
      EXPECT_EQ(job->write("whole\r\n"), QueueResult::kDone);
      EXPECT_EQ(job->finish(), c.finish);
    }
    EXPECT_EQ(proxy.requests(c.operation), 1);
    EXPECT_TRUE(server_.wait_until_idle(10000)) << "a job is left: " << server_.unfinished_jobs();
    printed += c.printed;
    EXPECT_EQ(listeners_[2].jobs(printed + 1, 1000).size(), printed);  // alpha
  }
}

}  // namespace
}  // namespace vx
