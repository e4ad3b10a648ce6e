// The soak run: damaged and random call logs through the built program, with redirected
// streams. First a sweep of nearly valid logs (each line the estimator reads cut at every
// length, each marker put at every position of a line, every byte put at every position),
// then random logs. Every run must end with exit status 0 and either the whole report
// (ending in the form feed line) or the failure report of a failure that a log can cause;
// the report file must start with the column header and the rule and hold exactly the
// pieces that the screen shows before the failure, each whole.
//
//   soak PROGRAM [LOGS] [SEED]
//
// LOGS (default: the sweep and 500 random logs) counts the sweep first. A log that breaks a
// rule is kept in the soak's directory, which is then left in place.
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

namespace {

const std::string kHeader =
    "  Date      Time    Min         BBS Called                  Number        Chg\r\n" +
    std::string(79, '\xC4') + "\r\n";
const std::string kFormFeedLine = "\x0C\r\n";
const std::string kReportPromptEcho = "Filename to Write: SOAK.RPT\r\n";
const std::string kFailureTail = " in module VELDORAX at address ";
// The failures that a log can cause: a manual-dial number shorter than its two trailing
// bytes or a line beyond the text maximum (5), a "%" or "&" in an elapsed field (13).
const char* const kLogFailures[] = {"Illegal function call", "Type mismatch"};

const char* const kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};

// The lines the estimator reads, as a dialer writes them.
const char* const kTemplates[] = {
    "19:42:07  04-15-91  Connected 2400    THE EXAMPLE BOARD",
    "19:42:07  04-15-91  Phone number      1-555-555-0199",
    "19:42:07  04-15-91  Phone number      `21-313-555-0123",
    "19:57:07  04-15-91  Elapsed time online 00:15:01",
    "21:10:02  04-15-91  MANUAL dial ATDT18005551234^M",
    "22:01:15  04-15-91  MANUAL dial ATDT`x5550188^M",
};
// A long-distance call around each swept line, so that a call line is written.
const std::string kCallStart =
    "19:42:07  04-15-91  Connected 2400    THE EXAMPLE BOARD\r\n"
    "19:42:07  04-15-91  Phone number      1-555-555-0199\r\n";
const std::string kCallEnd = "19:57:07  04-15-91  Elapsed time online 00:15:01\r\n";

using vx::read_file;
using vx::write_file;

// The nearly valid logs of the sweep, each built from one template line changed one way.
std::vector<std::string> sweep_logs() {
  std::vector<std::string> logs;
  for (const std::string t : kTemplates) {
    // Cut at every length.
    for (std::size_t k = 0; k <= t.size(); ++k) {
      logs.push_back(kCallStart + t.substr(0, k) + "\r\n" + kCallEnd);
    }
    // Each marker at every position.
    for (const std::string m : kMarkers) {
      for (std::size_t p = 0; p <= t.size(); ++p) {
        std::string line = t;
        line.insert(p, m);
        logs.push_back(kCallStart + line + "\r\n" + kCallEnd);
      }
    }
    // Every byte at every position: one log per byte, one line per position, each line
    // followed by a call's end. A byte that fails ends its log early; the bytes that split
    // lines or end the data make their own shapes.
    for (int b = 0; b < 256; ++b) {
      std::string log = kCallStart;
      for (std::size_t p = 0; p < t.size(); ++p) {
        std::string line = t;
        line[p] = static_cast<char>(b);
        log += line + "\r\n" + kCallEnd;
      }
      logs.push_back(std::move(log));
    }
  }
  return logs;
}

class LogMaker {
 public:
  explicit LogMaker(std::uint64_t seed) : rng_(seed) {}

  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  }

  // A line that the estimator reads, possibly damaged.
  std::string nearly_valid_line() {
    std::string line = kTemplates[below(std::size(kTemplates))];
    if (below(4) == 0) line = line.substr(0, 20) + random_bytes(below(60));
    const unsigned damages = below(4);
    for (unsigned d = 0; d < damages; ++d) {
      switch (below(4)) {
        case 0:  // cut at any length
          line.resize(below(static_cast<unsigned>(line.size()) + 1));
          break;
        case 1:  // a marker at any position
          line.insert(below(static_cast<unsigned>(line.size()) + 1), kMarkers[below(4)]);
          break;
        case 2:  // a field of any bytes
          if (!line.empty())
            line[below(static_cast<unsigned>(line.size()))] = static_cast<char>(below(256));
          break;
        default: {  // the bytes that split or end lines, or qualify numbers
          static const char kSpecial[] = {'\r', '\n', '\0', '\x1A', '%', '&', '`', ' ', 'D', 'T'};
          line.insert(below(static_cast<unsigned>(line.size()) + 1), 1,
                      kSpecial[below(sizeof kSpecial)]);
          break;
        }
      }
    }
    return line;
  }

  std::string log() {
    std::string log;
    switch (below(10)) {
      case 0:
        return random_bytes(below(4096));
      case 1: {  // a line as long as a text may be, or longer
        log = "19:42:07  04-15-91  Connected to      ";
        log += std::string(32767 - 39 + below(80), 'X');
        return log + "\r\n" + kCallEnd;
      }
      default: {
        static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", ""};
        const unsigned lines = below(200);
        for (unsigned i = 0; i < lines; ++i) {
          log += nearly_valid_line();
          log += kEnds[below(std::size(kEnds))];
        }
        return log;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

// One run in the soak's folder: the answers from input.txt, the screen and the errors into
// screen.out, the report read after the end.
vx::Outcome run(const std::string& program, const std::string& dir) {
  vx::Launch launch;
  launch.program = program;
  launch.directory = dir;
  launch.input_file = dir + "/input.txt";
  launch.output_file = dir + "/screen.out";
  launch.errors_to_output = true;
  return vx::run(launch, "SOAK.RPT");
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The failure report at the end of the screen: CR LF, "<message> in module VELDORAX at
// address XXXX:XXXX", CR LF. Gives the message and where the report starts, or false.
bool failure_report(const std::string& screen, std::string* message, std::size_t* start) {
  if (!ends_with(screen, "\r\n") || screen.size() < 4) return false;
  const std::size_t line = screen.rfind("\r\n", screen.size() - 3);
  if (line == std::string::npos) return false;
  const std::string last = screen.substr(line + 2, screen.size() - line - 4);
  const std::size_t at = last.find(kFailureTail);
  if (at == std::string::npos || last.size() != at + kFailureTail.size() + 9 ||
      last[at + kFailureTail.size() + 4] != ':') {
    return false;
  }
  *message = last.substr(0, at);
  *start = line;
  return true;
}

// The bytes of a text without blanks and line ends: the screen breaks lines at 80 columns
// and places columns by its own count, the report file does neither, but both get the same
// pieces in the same order.
std::string pieces(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

std::string check(const vx::Outcome& o, bool* failed) {
  if (!o.ended()) return "did not end";
  if (!WIFEXITED(o.wait_status)) return "killed by signal " + std::to_string(o.killed_by());
  if (o.exit_status != 0) return "exit status " + std::to_string(o.exit_status);
  std::string message;
  std::size_t failure_start = 0;
  *failed = failure_report(o.screen, &message, &failure_start);
  if (*failed) {
    bool allowed = false;
    for (const char* m : kLogFailures) allowed = allowed || message == m;
    if (!allowed) return "failure that a log cannot cause: " + message;
  }
  if (!o.report_exists) return "no report file";
  if (o.report.compare(0, kHeader.size(), kHeader) != 0) return "report lacks the header";
  if (!ends_with(o.report, "\r\n")) return "report ends inside a line";
  if (!*failed && !ends_with(o.report, kFormFeedLine)) return "neither whole report nor failure";
  if (*failed && ends_with(o.report, kFormFeedLine)) return "failure after the whole report";
  if (o.report.find('\x1A') != std::string::npos) return "report holds 0x1A";
  const std::size_t table = o.screen.find(kReportPromptEcho);
  if (table == std::string::npos) return "screen lacks the second answer";
  const std::size_t table_start = table + kReportPromptEcho.size();
  const std::size_t table_end = *failed ? failure_start : o.screen.size();
  std::string shown =
      pieces(std::string_view(o.screen).substr(table_start, table_end - table_start));
  if (!*failed) shown.push_back('\x0C');
  if (pieces(o.report) != shown) return "report and screen hold different pieces";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak PROGRAM [LOGS] [SEED]\n");
    return 2;
  }
  // The runs work in a directory of their own, so a relative program path is made absolute.
  char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string program = resolved;
  const std::vector<std::string> sweep = sweep_logs();
  const long logs = argc > 2 ? std::atol(argv[2]) : static_cast<long>(sweep.size()) + 500;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  char dir_template[] = "/tmp/veldorax-soak-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  write_file(std::string(dir) + "/input.txt", "SOAK.LOG\rSOAK.RPT\r");
  LogMaker maker(seed);
  unsigned long long bytes = 0;
  long problems = 0, failed_runs = 0, whole_runs = 0;
  for (long i = 0; i < logs; ++i) {
    const std::string log = static_cast<std::size_t>(i) < sweep.size()
                                ? sweep[static_cast<std::size_t>(i)]
                                : maker.log();
    bytes += log.size();
    write_file(std::string(dir) + "/SOAK.LOG", log);
    unlink((std::string(dir) + "/SOAK.RPT").c_str());
    const vx::Outcome o = run(program, dir);
    bool failed = false;
    const std::string problem = check(o, &failed);
    ++(failed ? failed_runs : whole_runs);
    if (!problem.empty()) {
      ++problems;
      const std::string keep = std::string(dir) + "/bad-" + std::to_string(i) + ".log";
      write_file(keep, log);
      if (problems <= 20) {
        std::fprintf(stderr, "log %ld: %s (kept as %s)\n", i, problem.c_str(), keep.c_str());
      }
    }
  }
  std::printf(
      "soak: %ld logs (%zu swept, %ld random), %llu bytes; %ld whole reports, %ld failure "
      "reports, %ld problems\n",
      logs, std::min(sweep.size(), static_cast<std::size_t>(logs)),
      logs > static_cast<long>(sweep.size()) ? logs - static_cast<long>(sweep.size()) : 0L, bytes,
      whole_runs, failed_runs, problems);
  if (problems == 0) {
    for (const char* f : {"/input.txt", "/SOAK.LOG", "/SOAK.RPT", "/screen.out"}) {
      unlink((std::string(dir) + f).c_str());
    }
    rmdir(dir);
  } else {
    std::fprintf(stderr, "soak: the logs that broke a rule are in %s\n", dir);
  }
  return problems == 0 ? 0 : 1;
}
