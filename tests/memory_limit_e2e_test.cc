// The built program under a limit on its address space (RLIMIT_AS), stepped from the
// smallest limit that loads it up to 16 MiB: at every step the run is whole, ends with the
// failure line of "Out of string space" (or "Out of memory", where the host refuses a file
// operation for want of memory), or, when memory runs out before the screen exists,
// writes one line on standard error and exits 1. No step may end by a signal (an abort is
// status 134 from a shell).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELDORAX_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELDORAX_SANITIZER_BUILD 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using vx::read_file;

constexpr rlim_t kKiB = 1024;
constexpr const char* kOutOfMemoryLine = "veldorax: out of memory\n";
// Failure 14, for a text; failure 7, for a file operation the host refused for want of memory.
constexpr const char* kOutOfStringSpace = "Out of string space in module VELDORAX at address ";
constexpr const char* kOutOfFileMemory = "Out of memory in module VELDORAX at address ";

bool starts_with(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

// The screen with the free space of the disk (which other programs change) left out.
std::string steady(std::string screen) {
  const std::size_t at = screen.find(" Bytes free");
  if (at == std::string::npos) return screen;
  std::size_t from = at;
  while (from > 0 && screen[from - 1] >= '0' && screen[from - 1] <= '9') --from;
  return screen.erase(from, at - from);
}

using vx::Outcome;

class MemoryLimitRun : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VELDORAX_SANITIZER_BUILD
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no run fits a limit";
#endif
    // A name of eight letters and digits, its own DOS name: an alias (VELDOR~1) would change
    // with the temporary folders that other tests make beside it.
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ / "work");
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG",
                  dir_ / "work" / "CALLS.LOG");
    // Log lines of 30,000 bytes: each one is a text the program must find memory for while
    // the screen is drawn, so some limits run out in the middle of the run.
    const std::string sample = read_file(dir_ / "work" / "CALLS.LOG");
    const std::string long_line = "19:40:51  04-15-91  " + std::string(30000, 'X') + "\r\n";
    vx::write_file(dir_ / "work" / "LONG.LOG", long_line + long_line + sample + long_line);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // One run answering `log` and BILL.TXT through a pipe, under the limit, standard error a
  // file and standard output a file, or on_terminal_ a pseudo-terminal of 80 by 25 (the screen
  // is then what the terminal was sent).
  Outcome run(const std::string& log, rlim_t limit) {
    fs::remove(dir_ / "work" / "BILL.TXT");
    vx::Launch launch;
    launch.directory = dir_ / "work";
    launch.input = log + "\nBILL.TXT\n";
    launch.error_file = dir_ / "err";
    launch.limits = {{RLIMIT_AS, limit}};
    if (on_terminal_) {
      launch.terminal = vx::Launch::TerminalSize{};
      launch.terminal_streams = {1};
    } else {
      launch.output_file = dir_ / "out";
    }
    Outcome outcome = vx::run(launch, "BILL.TXT");
    if (!on_terminal_) outcome.screen = steady(outcome.screen);
    return outcome;
  }

  // Steps the limit up to 16 MiB for `log`, checking each outcome against the whole run.
  // Returns how many steps ended with failure 14.
  int step_through(const std::string& log) {
    const Outcome whole = run(log, RLIM_INFINITY);
    EXPECT_TRUE(WIFEXITED(whole.wait_status) && WEXITSTATUS(whole.wait_status) == 0);
    EXPECT_NE(whole.screen.find("ROC provides a 10%"), std::string::npos);
    EXPECT_FALSE(whole.report.empty());
    if (::testing::Test::HasFailure()) return 0;

    bool loaded = false;
    rlim_t first_loaded = 0;
    int out_of_string_space = 0;
    // Finely over the first MiB that loads the program, where memory runs out at every point
    // of a run; coarsely above.
    const auto step = [&](rlim_t limit) {
      return limit < first_loaded + 1024 * kKiB ? 4 * kKiB : 64 * kKiB;
    };
    for (rlim_t limit = 1024 * kKiB; limit <= 16384 * kKiB;) {
      SCOPED_TRACE(log + " under " + std::to_string(limit / kKiB) + " KiB");
      const Outcome o = run(log, limit);
      const int status = o.wait_status;
      const bool exited = WIFEXITED(status);
      const int code = exited ? WEXITSTATUS(status) : -1;
      // Below the smallest limit that loads it, the program never starts: the dynamic loader
      // says why and exits 127, a status the program never has, or the kernel ends the
      // process while it maps the program. Where the addresses of the libraries vary from run
      // to run, limits near the smallest may load one time and not the next.
      const bool loader_refused = exited && code == 127 && !starts_with(o.errors, "veldorax");
      const bool killed_while_mapped = WIFSIGNALED(status) && o.screen.empty() &&
                                       o.errors.empty() &&
                                       (!loaded || limit < first_loaded + 256 * kKiB);
      if (loader_refused || killed_while_mapped) {
        limit += loaded ? step(limit) : 64 * kKiB;
        continue;
      }
      // The smallest is found to 64 KiB: after this step the fine steps start again from the
      // last limit that did not load.
      const bool first = !loaded;
      if (first) {
        loaded = true;
        first_loaded = limit - 64 * kKiB;
      }
      if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << "; standard error: " << o.errors;
      } else if (code == 1) {
        // The line comes only while the screen does not exist yet: no file was opened, and a
        // terminal was sent nothing but, at most, the closing sequence.
        EXPECT_EQ(o.errors, kOutOfMemoryLine);
        EXPECT_EQ(o.report, "") << "the report was opened before memory ran out";
        if (on_terminal_) {
          EXPECT_EQ(o.screen.find("V E L D O R A X"), std::string::npos) << "the screen existed";
        } else {
          EXPECT_TRUE(starts_with(whole.screen, o.screen));
        }
      } else if (code == 0) {
        const bool string_space = o.screen.find(kOutOfStringSpace) != std::string::npos;
        if (string_space) ++out_of_string_space;
        if (string_space || o.screen.find(kOutOfFileMemory) != std::string::npos) {
          EXPECT_TRUE(starts_with(whole.report, o.report)) << "the report lost what was written";
        } else {
          if (!on_terminal_) {
            EXPECT_EQ(o.screen, whole.screen);
          }
          EXPECT_EQ(o.report, whole.report);
        }
        EXPECT_EQ(o.errors, "");
      } else {
        ADD_FAILURE() << "exit status " << code << "; standard error: " << o.errors;
      }
      if (::testing::Test::HasFailure()) return out_of_string_space;
      limit = first ? first_loaded + 4 * kKiB : limit + step(limit);
    }
    EXPECT_TRUE(loaded) << "no limit up to 16 MiB loads the program";
    return out_of_string_space;
  }

  fs::path dir_;
  bool on_terminal_ = false;
};

TEST_F(MemoryLimitRun, TheSampleLogIsWholeOrEndsCleanlyAtEveryLimit) { step_through("CALLS.LOG"); }

TEST_F(MemoryLimitRun, LongLogLinesRunOutAsFailure14OnTheScreen) {
  EXPECT_GT(step_through("LONG.LOG"), 0) << "no limit ran out in the middle of the run";
}

// On a terminal the drawing needs memory of its own, and so do the lines that scroll off to the
// terminal's history: the failure line is drawn and the report closed, or the run is whole.
TEST_F(MemoryLimitRun, OnATerminalTheSampleLogIsWholeOrEndsCleanlyAtEveryLimit) {
  on_terminal_ = true;
  step_through("CALLS.LOG");
}

TEST_F(MemoryLimitRun, OnATerminalTheLongLogIsWholeOrEndsCleanlyAtEveryLimit) {
  on_terminal_ = true;
  EXPECT_GT(step_through("LONG.LOG"), 0) << "no limit ran out in the middle of the run";
}

}  // namespace
