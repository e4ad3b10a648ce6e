// The soak run: random and nearly valid call logs through the built program, with redirected
// streams. Every run must end with exit status 0 and either the whole report (ending in the
// form feed line) or the failure report, and the report file must start with the column header
// and the rule and hold only whole lines written before the failure.
//
//   soak PROGRAM [LOGS] [SEED]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kHeader =
    "  Date      Time    Min         BBS Called                  Number        Chg\r\n" +
    std::string(79, '\xC4') + "\r\n";
const std::string kFormFeedLine = "\x0C\r\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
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
    static const char* const kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};
    std::string line = "19:42:07  04-15-91  ";
    switch (below(5)) {
      case 0:
        line += "Connected to      THE EXAMPLE BOARD";
        break;
      case 1:
        line += "Phone number      1-555-555-0199";
        break;
      case 2:
        line += "Elapsed time online 00:" + std::to_string(below(100)) + ":0" +
                std::to_string(below(10));
        break;
      case 3:
        line += "MANUAL dial: ATDT" + std::to_string(below(1000000)) + "^M";
        break;
      default:
        line += random_bytes(below(60));
    }
    switch (below(6)) {
      case 0:  // cut at any length
        line.resize(below(static_cast<unsigned>(line.size()) + 1));
        break;
      case 1: {  // a marker at any position
        const std::string m = kMarkers[below(4)];
        line.insert(below(static_cast<unsigned>(line.size()) + 1), m);
        break;
      }
      case 2:  // a field of any bytes
        for (int i = 0; i < 3; ++i) {
          line[below(static_cast<unsigned>(line.size()))] = static_cast<char>(below(256));
        }
        break;
      case 3: {  // the bytes that split or end lines, or qualify numbers
        static const char kSpecial[] = {'\r', '\n', '\0', '\x1A', '%', '&', '`', ' ', 'D', 'T'};
        line.insert(below(static_cast<unsigned>(line.size()) + 1), 1,
                    kSpecial[below(sizeof kSpecial)]);
        break;
      }
      default:
        break;
    }
    return line;
  }

  std::string log() {
    std::string log;
    switch (below(8)) {
      case 0:
        return random_bytes(below(4096));
      case 1: {  // a line longer than a text may be
        log = "19:42:07  04-15-91  Connected to      ";
        log += std::string(32767 + below(600), 'X');
        return log + "\r\n";
      }
      default: {
        const unsigned lines = below(200);
        for (unsigned i = 0; i < lines; ++i) {
          log += nearly_valid_line();
          log += below(10) == 0 ? "\r" : "\r\n";
        }
        return log;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

struct Outcome {
  int status = -1;
  std::string screen;
  std::string report;
  bool report_exists = false;
};

Outcome run(const std::string& program, const std::string& dir) {
  Outcome o;
  const std::string out_path = dir + "/screen.out";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("input.txt", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = status;
  o.screen = read_file(out_path);
  struct stat st {};
  o.report_exists = stat((dir + "/SOAK.RPT").c_str(), &st) == 0;
  if (o.report_exists) o.report = read_file(dir + "/SOAK.RPT");
  return o;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The failure report's last line: "<message> in module VELDORAX at address XXXX:XXXX" CR LF.
bool ends_with_failure_report(const std::string& screen) {
  if (!ends_with(screen, "\r\n")) return false;
  const std::size_t start = screen.rfind("\r\n", screen.size() - 3);
  if (start == std::string::npos) return false;
  const std::string last = screen.substr(start + 2, screen.size() - start - 4);
  const std::size_t at = last.find(" in module VELDORAX at address ");
  return at != std::string::npos && last.size() == at + 31 + 9 && last[at + 31 + 4] == ':';
}

std::string check(const Outcome& o) {
  if (!WIFEXITED(o.status)) return "killed by signal " + std::to_string(WTERMSIG(o.status));
  if (WEXITSTATUS(o.status) != 0) return "exit status " + std::to_string(WEXITSTATUS(o.status));
  const bool failed = ends_with_failure_report(o.screen);
  if (!o.report_exists) return "no report file";
  if (o.report.compare(0, kHeader.size(), kHeader) != 0) return "report lacks the header";
  if (!ends_with(o.report, "\r\n")) return "report ends inside a line";
  if (!failed && !ends_with(o.report, kFormFeedLine)) return "neither whole report nor failure";
  if (failed && ends_with(o.report, kFormFeedLine)) return "failure after the whole report";
  if (o.report.find('\x1A') != std::string::npos) return "report holds 0x1A";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak PROGRAM [LOGS] [SEED]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int logs = argc > 2 ? std::atoi(argv[2]) : 500;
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
  int failures = 0, failed_runs = 0;
  for (int i = 0; i < logs; ++i) {
    const std::string log = maker.log();
    bytes += log.size();
    write_file(std::string(dir) + "/SOAK.LOG", log);
    unlink((std::string(dir) + "/SOAK.RPT").c_str());
    const Outcome o = run(program, dir);
    if (ends_with_failure_report(o.screen)) ++failed_runs;
    const std::string problem = check(o);
    if (!problem.empty()) {
      ++failures;
      const std::string keep = std::string(dir) + "/bad-" + std::to_string(i) + ".log";
      write_file(keep, log);
      std::fprintf(stderr, "log %d: %s (kept as %s)\n", i, problem.c_str(), keep.c_str());
    }
  }
  std::printf("soak: %d logs, %llu bytes, %d ended in a failure report, %d problems\n", logs,
              bytes, failed_runs, failures);
  if (failures == 0) {
    for (const char* f : {"/input.txt", "/SOAK.LOG", "/SOAK.RPT", "/screen.out"}) {
      unlink((std::string(dir) + f).c_str());
    }
    rmdir(dir);
  }
  return failures == 0 ? 0 : 1;
}
