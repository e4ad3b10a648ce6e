// The built program printing to a print server that stalls or never answers: a private cupsd
// (testing/print_server.h) stopped by its pid in the middle of a job, and a listener on a
// loopback port that takes connections and never answers. A stall past the 30 seconds is
// failure 24 with no job left; a shorter one gives the whole job; a SIGTERM while the program
// waits on the server ends it by the signal within 3 seconds, with no job left pending.
//
// VELDORAX_STALL_SCALE (a factor, 1 when unset) shortens the waits whose length the
// behaviour does not depend on: the stall under the limit and the waits before a signal. The
// program's 30-second limit is its own and is not shortened, so neither is the stall past it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console_layer/host/print_queues.h"
#include "testing/print_server.h"
#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A wait of `seconds` at the scale of VELDORAX_STALL_SCALE.
milliseconds scaled(double seconds) {
  double scale = 1.0;
  if (const char* text = std::getenv("VELDORAX_STALL_SCALE"); text != nullptr && *text != 0) {
    scale = std::atof(text);
  }
  return milliseconds(static_cast<long>(seconds * scale * 1000));
}

// A log of `calls` calls: a report far larger than what the sockets between the program and
// the server hold, so that the program is still writing when the server stops.
std::string long_log(int calls) {
  std::string log = "19:40:51  04-15-91  Log opened by the dialer\r\n";
  for (int i = 0; i < calls; ++i) {
    log +=
        "19:42:07  04-15-91  Connected 2400    THE EXAMPLE BOARD\r\n"
        "19:42:07  04-15-91  Phone number      1-555-555-0199\r\n"
        "19:57:07  04-15-91  Elapsed time online 00:15:00\r\n";
  }
  return log + "23:17:12  04-16-91  Log closed\r\n";
}

// A run of the program in the background, its input given at once on a pipe and its screen
// in a file.
class ProgramRun {
 public:
  // With `resolv_conf`, the program runs with those resolver settings.
  ProgramRun(const fs::path& dir, const std::vector<std::string>& environment,
             const std::string& input, const fs::path& screen, const fs::path& resolv_conf = {})
      : run_(launch(dir, environment, input, screen, resolv_conf)) {}

  bool running() const {
    const char state = vx::process_state(run_.pid());
    return state != 0 && state != 'Z';
  }
  void signal(int number) { run_.signal(number); }
  // Waits up to `limit` for the end; whether it came.
  bool wait(milliseconds limit) { return run_.wait_for_exit(limit); }
  int exit_status() const { return run_.exit_code(); }
  int signal_number() const { return run_.killed_by(); }

 private:
  static vx::Launch launch(const fs::path& dir, const std::vector<std::string>& environment,
                           const std::string& input, const fs::path& screen,
                           const fs::path& resolv_conf) {
    vx::Launch l;
    l.directory = dir;
    l.environment = environment;
    l.input = input;
    l.output_file = screen;
    l.error_file = "/dev/null";
    if (!resolv_conf.empty()) print_server::with_resolver_settings(l, resolv_conf);
    return l;
  }

  vx::Run run_;
};

class PrintFaultsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vx::make_print_server_queues() == nullptr) {
      GTEST_SKIP() << "built without libcups2-dev: LPT1: to LPT3: are the printer devices alone";
    }
    if (const std::string why = print_server::missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* device : {"/dev/lp0", "/dev/usb/lp0"}) {
      if (fs::exists(device)) GTEST_SKIP() << "this machine has a printer at " << device;
    }
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/vxXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "LONG.LOG", std::ios::binary) << long_log(120000);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The private server with one queue, the default, on the test's network printer.
  void start_server() {
    ASSERT_EQ(server_.start(), "");
    ASSERT_NE(printer_.port(), 0);
    std::string why;
    ASSERT_TRUE(server_.add_socket_queue("alpha", printer_.port(), &why)) << why;
    ASSERT_TRUE(server_.set_default("alpha"));
  }

  // Starts the long report on LPT1: and pauses the server as soon as its document begins: the
  // program then writes on into the sockets until they are full, and waits. Where the test
  // was too slow and the document had come whole before the pause (on a loaded machine), the
  // run is killed, its job cancelled, and the stall tried again.
  std::unique_ptr<ProgramRun> start_stalled_job() {
    for (int attempt = 1;; ++attempt) {
      auto run = std::make_unique<ProgramRun>(dir_, server_.client_environment(),
                                              "LONG.LOG\nLPT1:\n", screen());
      EXPECT_TRUE(server_.wait_for_document_bytes(20000)) << server_.log();
      EXPECT_TRUE(server_.pause());
      stopped_at_ = Clock::now();
      if (server_.wait_for_document_bytes(0) || attempt == 3) return run;
      run->signal(SIGKILL);  // the program's own pid
      EXPECT_TRUE(run->wait(std::chrono::seconds(20)));
      EXPECT_TRUE(server_.resume());
      server_.tool({"/usr/bin/cancel", "-a"});
      EXPECT_TRUE(server_.wait_until_idle(20000));
    }
  }

  fs::path screen() const { return dir_ / "screen.out"; }
  void copy_sample_log() const {
    std::ofstream(dir_ / "CALLS.LOG", std::ios::binary)
        << print_server::read_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG");
  }
  bool reports(const std::string& message) const {
    return print_server::read_file(screen()).find(
               "\r\n" + message + " in module VELDORAX at address ") != std::string::npos;
  }
  // Checks that the server has no job left and that the printer got none of the cut job.
  void expect_no_job_left() {
    EXPECT_TRUE(server_.wait_until_idle(20000))
        << "a job is left: " << server_.tool({"/usr/bin/lpstat", "-l", "-o"}).output;
    EXPECT_TRUE(printer_.jobs(1, 1000).empty())
        << "the cut job was printed: "
        << (printer_.jobs(1, 0).empty() ? 0 : printer_.jobs(1, 0)[0].size())
        << server_.tool({"/usr/bin/lpstat", "-W", "completed", "-l", "-o"}).output;
  }
  // Waits until `wait` has passed since the server was paused.
  void stall_for(milliseconds wait) const { std::this_thread::sleep_until(stopped_at_ + wait); }

  print_server::PrintServer server_;
  print_server::ByteListener printer_;
  fs::path dir_;
  Clock::time_point stopped_at_;
};

TEST_F(PrintFaultsRun, AStallPastTheLimitIsDeviceTimeoutAndLeavesNoJob) {
  start_server();
  std::unique_ptr<ProgramRun> run = start_stalled_job();
  ASSERT_TRUE(run->running()) << "the report went whole into the sockets before the stall";
  // The program gives up 30 seconds after the call that the stall holds began; the cancel of
  // the job waits only its short limit on the server that is still stopped, and the server
  // acts on it when it goes on. That call may have begun a little before the pause: on a
  // loaded machine a slow server can take a second or two over the chunk that it was taking.
  stall_for(std::chrono::seconds(27));
  EXPECT_TRUE(run->running()) << "the program gave up before the limit";
  const bool ended = run->wait(std::chrono::seconds(6));
  const auto taken = Clock::now() - stopped_at_;
  ASSERT_TRUE(server_.resume());
  ASSERT_TRUE(ended || run->wait(std::chrono::seconds(60)));
  EXPECT_LE(taken, std::chrono::seconds(35)) << "the failure came late";
  EXPECT_TRUE(ended) << "the program waited on the stopped server past 35 s";
  EXPECT_EQ(run->exit_status(), 0);
  EXPECT_TRUE(reports("Device timeout")) << print_server::read_file(screen());
  expect_no_job_left();
}

TEST_F(PrintFaultsRun, AStallUnderTheLimitGivesTheWholeJob) {
  start_server();
  // The job as it comes without a stall.
  {
    ProgramRun whole(dir_, server_.client_environment(), "LONG.LOG\nLPT1:\n", screen());
    ASSERT_TRUE(whole.wait(std::chrono::seconds(60)));
  }
  std::vector<std::string> jobs = printer_.jobs(1, 30000);
  ASSERT_EQ(jobs.size(), 1u) << server_.log();
  ASSERT_GT(jobs[0].size(), 9000000u);

  std::unique_ptr<ProgramRun> run = start_stalled_job();
  ASSERT_TRUE(run->running()) << "the report went whole into the sockets before the stall";
  stall_for(scaled(20));
  EXPECT_TRUE(run->running()) << "the program gave up within the limit";
  ASSERT_TRUE(server_.resume());
  ASSERT_TRUE(run->wait(std::chrono::seconds(60)));
  EXPECT_EQ(run->exit_status(), 0);
  EXPECT_FALSE(reports("Device timeout")) << print_server::read_file(screen());
  const std::vector<std::string> both = printer_.jobs(2, 30000);
  ASSERT_EQ(both.size(), 2u) << server_.log();
  EXPECT_TRUE(both[1] == both[0]) << "the stalled job differs: " << both[1].size() << " bytes, "
                                  << both[0].size() << " without the stall";
}

TEST_F(PrintFaultsRun, SigtermDuringAStallEndsTheRunAndCancelsTheJob) {
  start_server();
  std::unique_ptr<ProgramRun> run = start_stalled_job();
  ASSERT_TRUE(run->running()) << "the report went whole into the sockets before the stall";
  stall_for(scaled(3));
  run->signal(SIGTERM);
  const auto sent = Clock::now();
  ASSERT_TRUE(run->wait(std::chrono::seconds(20)));
  EXPECT_LE(Clock::now() - sent, std::chrono::seconds(3));
  EXPECT_EQ(run->signal_number(), SIGTERM) << run->exit_status();
  ASSERT_TRUE(server_.resume());
  expect_no_job_left();
}

// A server that takes the connection and never answers: SIGTERM while the job is being opened
// ends the run by the signal; left alone, the open fails as "Device unavailable" once the
// limit has passed.
TEST_F(PrintFaultsRun, ASilentServerIsObeyedOnSigtermAndUnavailableAfterTheLimit) {
  print_server::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const std::vector<std::string> env = {"CUPS_SERVER=127.0.0.1:" + std::to_string(silent.port()),
                                        "HOME=" + dir_.string(), "LPDEST=", "PRINTER="};
  copy_sample_log();
  {
    ProgramRun run(dir_, env, "CALLS.LOG\nLPT1:\n", screen());
    ASSERT_TRUE(silent.wait_for_connections(1, 20000));
    std::this_thread::sleep_for(scaled(3));
    ASSERT_TRUE(run.running());
    run.signal(SIGTERM);
    const auto sent = Clock::now();
    ASSERT_TRUE(run.wait(std::chrono::seconds(20)));
    EXPECT_LE(Clock::now() - sent, std::chrono::seconds(3));
    EXPECT_EQ(run.signal_number(), SIGTERM);
  }
  ProgramRun run(dir_, env, "CALLS.LOG\nLPT1:\n", screen());
  const auto started = Clock::now();
  ASSERT_TRUE(run.wait(std::chrono::seconds(60)));
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(29));
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_TRUE(reports("Device unavailable")) << print_server::read_file(screen());
}

// A print server whose host name the name server never answers for (a name server of the
// test's on a loopback address, the program's resolver settings bound over its own in a mount
// namespace): SIGTERM during the lookup ends the run by the signal, with no failure drawn;
// left alone, the lookup gives up at the limit as "Device unavailable".
TEST_F(PrintFaultsRun, ANameServerThatNeverAnswersIsBoundedAndObeyed) {
  print_server::SilentNameServer names;
  ASSERT_NE(names.address(), "") << "no loopback address took the name server";
  // The resolver on its own would wait far past the program's limit.
  std::ofstream(dir_ / "resolv.conf")
      << "nameserver " << names.address() << "\noptions timeout:30 attempts:5\n";
  if (const std::string why = print_server::no_private_resolver(dir_ / "resolv.conf");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  copy_sample_log();
  const std::vector<std::string> env = {"CUPS_SERVER=printhost:631", "HOME=" + dir_.string(),
                                        "LPDEST=", "PRINTER="};
  {
    ProgramRun run(dir_, env, "CALLS.LOG\nLPT1:\n", screen(), dir_ / "resolv.conf");
    ASSERT_TRUE(names.wait_for_query(20000)) << "the lookup never reached the name server";
    std::this_thread::sleep_for(scaled(1.5));
    ASSERT_TRUE(run.running());
    run.signal(SIGTERM);
    const auto sent = Clock::now();
    ASSERT_TRUE(run.wait(std::chrono::seconds(20)));
    EXPECT_LE(Clock::now() - sent, std::chrono::seconds(3));
    EXPECT_EQ(run.signal_number(), SIGTERM) << run.exit_status();
    EXPECT_EQ(print_server::read_file(screen()).find(" at address "), std::string::npos)
        << "a failure was drawn with the signal pending:\n"
        << print_server::read_file(screen());
  }
  names.drain();
  ProgramRun run(dir_, env, "CALLS.LOG\nLPT1:\n", screen(), dir_ / "resolv.conf");
  ASSERT_TRUE(names.wait_for_query(20000));
  const auto asked = Clock::now();
  ASSERT_TRUE(run.wait(std::chrono::seconds(60)));
  EXPECT_GE(Clock::now() - asked, std::chrono::seconds(29));
  EXPECT_LE(Clock::now() - asked, std::chrono::seconds(35));
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_TRUE(reports("Device unavailable")) << print_server::read_file(screen());
}

// A queue that needs a password, on a terminal: the print library's prompt never shows, the
// job is refused at once (the screen is that of a queue that rejects jobs), and a SIGTERM at
// the key wait after it ends the run.
TEST_F(PrintFaultsRun, AQueueThatNeedsAPasswordOnATerminalIsARefusedJob) {
  if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  start_server();
  std::string why;
  ASSERT_TRUE(server_.add_socket_queue("beta", printer_.port(), &why)) << why;
  ASSERT_TRUE(server_.set_policy("beta", "password-to-print"));
  ASSERT_TRUE(server_.reject("alpha"));
  print_server::IppProxy network(server_);  // no local credentials over the network
  ASSERT_NE(network.port(), 0);
  copy_sample_log();

  // The screen at the failure, on the queue that rejects jobs and on the one that needs a
  // password, each with the program's pid; the free space of the listing left out.
  const auto screen_at_failure = [&](const std::string& queue, int* pid) {
    std::ofstream(dir_ / "run.sh")
        << "echo $$ > pid\nexec env -u PRINTER " << vx::shell_quoted(VELDORAX_PROGRAM) << "\n";
    std::filesystem::remove(dir_ / "pid");
    auto tmux = std::make_unique<vx::TmuxSession>("password");
    EXPECT_TRUE(tmux->start({.command = "sh run.sh",
                             .directory = dir_,
                             .environment = {"LANG=C.UTF-8", "CUPS_SERVER=" + network.address(),
                                             "HOME=" + dir_.string(), "LPDEST=" + queue}}));
    EXPECT_TRUE(tmux->wait_for_screen("Filename to  Read:"));
    tmux->type("CALLS.LOG");
    tmux->keys("Enter");
    EXPECT_TRUE(tmux->wait_for_screen("Filename to Write:"));
    tmux->type("LPT1:");
    const auto typed = Clock::now();
    tmux->keys("Enter");
    EXPECT_TRUE(tmux->wait_for_screen("Hit any key to return to system"));
    EXPECT_LE(Clock::now() - typed, std::chrono::seconds(5)) << "the failure came late";
    std::string shown;
    for (const std::string& line : vx::lines_of(tmux->screen())) {
      if (line.find(" Bytes free") == std::string::npos) shown += line + "\n";
    }
    *pid = std::atoi(print_server::read_file(dir_ / "pid").c_str());
    return std::make_pair(std::move(tmux), shown);
  };
  int pid = 0;
  const std::string rejected = screen_at_failure("alpha", &pid).second;
  EXPECT_NE(rejected.find("Device I/O error in module VELDORAX at address "), std::string::npos)
      << rejected;
  auto [tmux, needs_password] = screen_at_failure("beta", &pid);
  EXPECT_EQ(needs_password, rejected);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);  // the program's own pid, written by its wrapper
  EXPECT_TRUE(
      vx::wait_until([&] { return vx::process_state(pid) == 0 || vx::process_state(pid) == 'Z'; },
                     std::chrono::seconds(3)))
      << "the program outlived SIGTERM at the key wait";
  EXPECT_TRUE(printer_.jobs(1, 0).empty());
}

}  // namespace
