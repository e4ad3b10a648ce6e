// The built program's command line: --help and --version are answered without a byte of
// drawing and with the terminal's settings as they were, a command line that cannot be used
// is refused on standard error with status 2 before anything else, and the names given answer
// the prompts as the same names typed do, on the screen and in the report. The version the
// program prints is the one the Debian package carries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

struct TerminalRun {
  int exit_status = -1;  // -1 when the program had to be stopped
  std::string output;    // standard output and standard error as the terminal got them
  bool settings_kept = false;
};

// Runs the program with `arguments` as the session leader of a new pseudo-terminal that is
// its standard input, output and error, in `folder` (when that is not empty), to its end.
TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                            const fs::path& folder = {}) {
  vx::Launch launch;
  launch.arguments = arguments;
  launch.directory = folder;
  launch.terminal = vx::Launch::TerminalSize{};
  vx::Run run(launch);
  TerminalRun result;
  if (!run.started() || !run.wait_for_exit()) return result;
  result.exit_status = run.exit_code();
  result.output = run.output();
  result.settings_kept = run.terminal_settings_kept();
  return result;
}

// The terminal turns each LF into CR LF; the program's own text has LF alone.
std::string as_written(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// A folder of its own holding a copy of the sample log; removed at the end.
class SampleFolder {
 public:
  SampleFolder() {
    std::string pattern = (fs::temp_directory_path() / "vxXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "no folder: " << std::strerror(errno);
    path_ = pattern;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", path_ / "CALLS.LOG");
  }
  ~SampleFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct PipedRun {
  int exit_status = -1;  // -1 when it did not exit by itself
  std::string output;    // standard output
  std::string error;     // standard error
};

// Runs the program in `folder` with `input` as its standard input (a pipe, so not a
// terminal), in a session of its own without a controlling terminal (as a script run from
// cron), to its end; standard output goes to `output_path` when that is given.
PipedRun run_piped(const fs::path& folder, const std::vector<std::string>& arguments,
                   const std::string& input, const fs::path& output_path = {}) {
  vx::Launch launch;
  launch.arguments = arguments;
  launch.directory = folder;
  launch.input = input;
  launch.output_file = output_path;
  launch.new_session = true;
  vx::Run run(launch);
  PipedRun result;
  if (!run.started() || !run.wait_for_exit()) return result;
  result.exit_status = run.exit_code();
  result.output = run.output();
  result.error = run.errors();
  return result;
}

// The screen with the free space of the drive blanked, which other programs change between
// two runs.
std::string without_free_space(std::string screen) {
  const std::size_t at = screen.find(" Bytes free");
  if (at == std::string::npos) return screen;
  const std::size_t start = screen.rfind('\n', at) + 1;
  return screen.erase(start, at - start);
}

const std::string kHint = "Try 'veldorax --help' for more information.\n";

TEST(CommandLine, HelpAndVersionPrintAndExitWithTheTerminalUntouched) {
  const TerminalRun version = run_on_terminal({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  const std::string version_text = as_written(version.output);
  EXPECT_EQ(version_text.rfind("veldorax " VELDORAX_PROJECT_VERSION "\nCopyright (C) 2026 ", 0), 0u)
      << version_text;
  EXPECT_EQ(version_text.find('\x1b'), std::string::npos) << version_text;
  EXPECT_TRUE(version.settings_kept);

  const TerminalRun help = run_on_terminal({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.settings_kept);
  const std::string text = as_written(help.output);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Usage: veldorax [OPTION]... [LOG [REPORT]]\n", 0), 0u) << text;
  for (const char* part : {"Filename to  Read:", "Filename to Write:", "man veldorax"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(CommandLine, ACommandLineThatCannotBeUsedIsRefusedBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--hlep"}, "veldorax: unrecognized option '--hlep'\n" + kHint},
      {{"-x", "CALLS.LOG"}, "veldorax: unrecognized option '-x'\n" + kHint},
      {{"-"}, "veldorax: the report must be named when the log is standard input\n"},
      {{"CALLS.LOG", "BILL.TXT", "MORE"}, "veldorax: too many arguments\n" + kHint},
      {{"--", "CALLS.LOG", "BILL.TXT", "--help"}, "veldorax: too many arguments\n" + kHint},
      {{"CALLS.LOG", "BILL\x01.TXT"}, "veldorax: a name cannot hold that: 'BILL^A.TXT'\n"},
      // A DOS name is its own DOS form: one of 256 bytes could not be typed.
      {{"C:\\" + std::string(253, 'A')},
       "veldorax: a name cannot hold that: 'C:\\" + std::string(61, 'A') + "...'\n"},
  };
  for (const Case& c : cases) {
    SampleFolder folder;
    const PipedRun r = run_piped(folder.path(), c.arguments, "");
    EXPECT_EQ(r.exit_status, 2) << c.error;
    EXPECT_EQ(r.output, "") << c.error;
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(fs::exists(folder.path() / "BILL.TXT")) << c.error;
  }
  // On a terminal: not a byte of drawing, the settings as they were.
  const TerminalRun r = run_on_terminal({"--hlep"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(as_written(r.output), "veldorax: unrecognized option '--hlep'\n" + kHint);
  EXPECT_TRUE(r.settings_kept);
}

TEST(CommandLine, GivenNamesAnswerThePromptsAsTypedOnes) {
  // Each row: the arguments and the standard input of one run, and the answers typed that
  // make the same screen and the same report.
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string typed;
    bool report_written;
  };
  const std::vector<Case> cases = {
      {{"CALLS.LOG", "BILL.TXT"}, "", "CALLS.LOG\nBILL.TXT\n", true},
      {{"calls.log"}, "BILL.TXT\n", "calls.log\nBILL.TXT\n", true},
      {{"--", "-CALLS.LOG", "-BILL"}, "", "-CALLS.LOG\n-BILL\n", true},
      {{""}, "", "\n", false},
      {{"CALLS.LOG", ""}, "", "CALLS.LOG\n\n", false},
      {{"NOSUCH.LOG", "BILL.TXT"}, "", "NOSUCH.LOG\nBILL.TXT\n", false},
  };
  for (const Case& c : cases) {
    // Both runs in one folder, so that the listing's folder name is the same; the reports of
    // the first run are moved out before the second.
    SampleFolder folder;
    const fs::path& here = folder.path();
    fs::copy_file(here / "CALLS.LOG", here / "-CALLS.LOG");
    const PipedRun a = run_piped(here, c.arguments, c.input);
    std::vector<std::string> given_reports;
    for (const char* report : {"BILL.TXT", "-BILL"}) {
      given_reports.push_back(fs::exists(here / report) ? read_file(here / report) : "(none)");
      fs::remove(here / report);
    }
    const PipedRun b = run_piped(here, {}, c.typed);
    EXPECT_EQ(a.exit_status, 0) << c.typed;
    EXPECT_EQ(a.error, "") << c.typed;
    EXPECT_EQ(without_free_space(a.output), without_free_space(b.output)) << c.typed;
    const std::string first_answer = c.typed.substr(0, c.typed.find('\n'));
    EXPECT_NE(a.output.find("Filename to  Read: " + first_answer + "\r\n"), std::string::npos)
        << a.output;
    bool written = false;
    const std::vector<std::string> reports = {"BILL.TXT", "-BILL"};
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const fs::path report = here / reports[i];
      const std::string typed_report = fs::exists(report) ? read_file(report) : "(none)";
      EXPECT_EQ(given_reports[i], typed_report) << reports[i];
      written = written || typed_report != "(none)";
    }
    EXPECT_EQ(written, c.report_written) << c.typed;
  }
}

// The names the shell gives: each opens what the DOS name shown at its prompt opens when typed
// there. Every row runs twice in one folder, once with the arguments and once with the shown
// names typed on standard input, and the screens and the reports must agree.
TEST(CommandLine, HostNamesOpenWhatTheirShownDosNamesOpen) {
  SampleFolder folder;
  const fs::path& root = folder.path();
  const std::string log = read_file(root / "CALLS.LOG");
  fs::create_directories(root / "Phone Bills" / "Year 1991");
  fs::create_directories(root / "work");
  fs::create_symlink("Phone Bills", root / "link");
  for (const char* name : {"january-1991-calls.log", "my calls.log", "caf\xC3\xA9.log",
                           "Phone Bills/Year 1991/calls.log"}) {
    fs::copy_file(root / "CALLS.LOG", root / name);
  }
  // A path longer than a prompt's line, whose DOS form is short.
  const std::string long_path = std::string(200, 'f') + "/calls-" + std::string(54, 'c') + ".log";
  fs::create_directories(root / std::string(200, 'f'));
  fs::copy_file(root / "CALLS.LOG", root / long_path);
  // The DOS full name of the folder, where every component of its path is an 8.3 name.
  std::string root_dos = "C:";
  for (const auto& part : fs::relative(root, "/")) {
    std::string upper = part.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    root_dos += "\\" + upper;
    if (upper.size() > 8 || upper.find('.') != std::string::npos) root_dos.clear();
    if (root_dos.empty()) break;
  }
  struct Case {
    std::vector<std::string> arguments;
    fs::path directory;   // where it runs, below the folder
    std::string log;      // the log's name at its prompt (an absolute one: its end)
    std::string report;   // the report's name at its prompt
    std::string created;  // the host file the report is, below the folder, or ""
  };
  const std::string abs = (root / "Phone Bills" / "Year 1991" / "calls.log").string();
  std::vector<Case> cases = {
      {{"january-1991-calls.log", "BILL.TXT"}, "", "JANUAR~1.LOG", "BILL.TXT", "BILL.TXT"},
      {{"my calls.log", "BILL.TXT"}, "", "MY CALLS.LOG", "BILL.TXT", "BILL.TXT"},
      {{abs, "BILL.TXT"}, "", "\\PHONEB~1\\YEAR19~1\\CALLS.LOG", "BILL.TXT", "BILL.TXT"},
      {{"caf\xC3\xA9.log", "BILL.TXT"}, "", "CAF\x82.LOG", "BILL.TXT", "BILL.TXT"},
      {{"../january-1991-calls.log", "../bill.txt"},
       "work",
       "..\\JANUAR~1.LOG",
       "..\\bill.txt",
       "bill.txt"},
      {{"link/Year 1991/calls.log", "BILL.TXT"},
       "",
       "LINK\\YEAR19~1\\CALLS.LOG",
       "BILL.TXT",
       "BILL.TXT"},
      {{"CALLS.LOG", "Phone Bills/bill.txt"},
       "",
       "CALLS.LOG",
       "PHONEB~1\\bill.txt",
       "Phone Bills/bill.txt"},
      {{"CALLS.LOG", "BILL.TXT"}, "", "CALLS.LOG", "BILL.TXT", "BILL.TXT"},
      {{"CALLS.LOG", "CONS:"}, "", "CALLS.LOG", "CONS:", ""},
      {{"CALLS.LOG", "bill-january.txt"}, "", "CALLS.LOG", "BILL-J~1.TXT", "bill-january.txt"},
      {{"no-such-calls.log", "bill-january.txt"}, "", "NO-SUC~1.LOG", "BILL-J~1.TXT", ""},
      {{long_path, "BILL.TXT"}, "", "FFFFFF~1\\CALLS-~1.LOG", "BILL.TXT", "BILL.TXT"},
  };
  if (!root_dos.empty()) {
    cases.push_back({{root_dos + "\\CALLS.LOG", "BILL.TXT"},
                     "",
                     root_dos + "\\CALLS.LOG",
                     "BILL.TXT",
                     "BILL.TXT"});
  }
  // The report a run wrote, and the host name it has (a typed alias is a name of its own).
  const std::vector<std::string> reports = {"BILL.TXT", "bill.txt", "Phone Bills/bill.txt",
                                            "bill-january.txt", "BILL-J~1.TXT"};
  const auto take_report = [&](std::string* name) {
    std::string found;
    for (const std::string& report : reports) {
      if (!fs::exists(root / report)) continue;
      found += read_file(root / report);
      *name += report;
      fs::remove(root / report);
    }
    return found;
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments[0] + " " + c.arguments[1];
    const fs::path here = root / c.directory;
    const PipedRun given = run_piped(here, c.arguments, "");
    std::string created;
    const std::string given_report = take_report(&created);
    const std::string read_prompt = "Filename to  Read: ";
    const std::size_t at = given.output.find(read_prompt);
    ASSERT_NE(at, std::string::npos) << what << "\n" << given.output;
    const std::size_t end = given.output.find("\r\n", at);
    const std::string shown_log =
        given.output.substr(at + read_prompt.size(), end - at - read_prompt.size());
    EXPECT_TRUE(shown_log.ends_with(c.log)) << what << ": " << shown_log;
    EXPECT_NE(given.output.find("Filename to Write: " + c.report + "\r\n"), std::string::npos)
        << what << "\n"
        << given.output;
    EXPECT_EQ(given.exit_status, 0) << what;
    EXPECT_EQ(given.error, "") << what;
    EXPECT_EQ(created, c.created) << what;
    const PipedRun typed = run_piped(here, {}, shown_log + "\n" + c.report + "\n");
    EXPECT_EQ(without_free_space(given.output), without_free_space(typed.output)) << what;
    std::string typed_created;
    EXPECT_EQ(given_report, take_report(&typed_created)) << what;
  }
  // Nothing is created before the log has opened.
  EXPECT_FALSE(fs::exists(root / "bill-january.txt"));
}

// `-` as the log is standard input, read as a FIFO is; as the report it is standard output,
// which then gets the report's bytes alone; a failure there is its one line on standard error.
TEST(CommandLine, ADashIsAStandardStream) {
  SampleFolder folder;
  const fs::path& here = folder.path();
  const std::string log = read_file(here / "CALLS.LOG");
  const PipedRun typed = run_piped(here, {}, "CALLS.LOG\nBILL.TXT\n");
  const std::string report = read_file(here / "BILL.TXT");
  fs::remove(here / "BILL.TXT");
  ASSERT_GT(report.size(), 1024u);

  const PipedRun to_output = run_piped(here, {"CALLS.LOG", "-"}, "");
  EXPECT_EQ(to_output.exit_status, 0);
  EXPECT_EQ(to_output.output, report);
  EXPECT_EQ(to_output.error, "");
  // Read as a FIFO: a 0x1A does not end the log.
  std::string with_end_byte = log;
  with_end_byte.insert(with_end_byte.find('\n') + 1, "\x1A\r\n");
  const PipedRun both = run_piped(here, {"-", "-"}, with_end_byte);
  EXPECT_EQ(both.exit_status, 0);
  EXPECT_EQ(both.output, report);
  EXPECT_EQ(both.error, "");
  const PipedRun from_input = run_piped(here, {"-", "BILL.TXT"}, log);
  EXPECT_EQ(from_input.exit_status, 0);
  EXPECT_EQ(read_file(here / "BILL.TXT"), report);
  std::string screen = typed.output;
  screen.replace(screen.find("CALLS.LOG\r\n"), 9, "-");
  EXPECT_EQ(without_free_space(from_input.output), without_free_space(screen));
  EXPECT_FALSE(fs::exists(here / "-"));

  // Standard output a file: exempt from the rule that the report may not be standard output,
  // and not cut (what `>>` kept stays); a file that cannot grow is a full disk.
  {
    vx::Launch launch;
    launch.arguments = {"CALLS.LOG", "-"};
    launch.directory = here;
    launch.new_session = true;
    launch.output_file = here / "out.txt";
    launch.append_to_files = true;
    vx::write_file(here / "out.txt", "kept\r\n");
    vx::Run run(launch);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.errors(), "");
    EXPECT_EQ(read_file(here / "out.txt"), "kept\r\n" + report);
    launch.append_to_files = false;
    launch.limits = {{RLIMIT_FSIZE, 1024}};
    vx::Run limited(launch);
    ASSERT_TRUE(limited.wait_for_exit());
    EXPECT_EQ(limited.exit_code(), 0);
    EXPECT_EQ(limited.errors().rfind("Disk full in module VELDORAX at address ", 0), 0u)
        << limited.errors();
    EXPECT_EQ(limited.errors().size(), std::string("Disk full in module VELDORAX at address "
                                                   "1F4A:0000\n")
                                           .size())
        << limited.errors();
    EXPECT_EQ(read_file(here / "out.txt"), report.substr(0, 1024));
  }
  // A pipe whose reader went away, and a device with no room: the device's failure.
  for (const bool gone : {true, false}) {
    if (!gone && !fs::exists("/dev/full")) continue;
    vx::Launch launch;
    launch.arguments = {"CALLS.LOG", "-"};
    launch.directory = here;
    launch.new_session = true;
    launch.output_reader_gone = gone;
    if (!gone) launch.output_file = "/dev/full";
    vx::Run run(launch);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.errors().rfind("Device I/O error in module VELDORAX at address ", 0), 0u)
        << run.errors();
    EXPECT_EQ(std::count(run.errors().begin(), run.errors().end(), '\n'), 1) << run.errors();
  }
  // On a terminal the report's bytes alone, and the terminal as it was.
  fs::remove(here / "out.txt");
  const TerminalRun on_terminal = run_on_terminal({"CALLS.LOG", "-"}, here);
  EXPECT_EQ(on_terminal.exit_status, 0);
  EXPECT_TRUE(on_terminal.settings_kept);
  EXPECT_EQ(on_terminal.output.find('\x1b'), std::string::npos);
  // The terminal may add a CR before each LF (its own output mode).
  const auto without_crs = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  EXPECT_NE(without_crs(on_terminal.output).find(without_crs(report)), std::string::npos);
}

TEST(CommandLine, GivenNamesOnATerminalRunWithoutAKey) {
  SampleFolder typed, given;
  ASSERT_EQ(run_piped(typed.path(), {}, "CALLS.LOG\nBILL.TXT\n").exit_status, 0);
  const TerminalRun r = run_on_terminal({"CALLS.LOG", "BILL.TXT"}, given.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.settings_kept);
  EXPECT_EQ(read_file(given.path() / "BILL.TXT"), read_file(typed.path() / "BILL.TXT"));
  // The given names stand after their prompts on the screen, drawn as the line editor draws
  // a typed line.
  EXPECT_NE(r.output.find("CALLS.LOG"), std::string::npos);
  EXPECT_NE(r.output.find("BILL.TXT"), std::string::npos);
}

TEST(CommandLine, HelpThatCannotBeWrittenIsStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* option : {"--help", "--version"}) {
    SampleFolder folder;
    const PipedRun r = run_piped(folder.path(), {option}, "", "/dev/full");
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.error, "veldorax: write error: No space left on device\n") << option;
  }
}

// help2man builds a manual page from --help and --version; its OPTIONS section is the check
// that --help has the GNU form.
TEST(CommandLine, Help2manFindsTheOptions) {
  const std::string help2man = vx::find_program("help2man");
  if (help2man.empty()) GTEST_SKIP() << "no help2man";
  SampleFolder folder;
  const fs::path page = folder.path() / "veldorax.1";
  vx::Launch launch;
  launch.program = help2man;
  launch.arguments = {"-N", "-o", page.string(), VELDORAX_PROGRAM};
  launch.input_file = "/dev/null";
  vx::Run run(launch);
  ASSERT_TRUE(run.wait_for_exit());
  ASSERT_TRUE(run.exited_zero()) << run.output() << run.errors();
  const std::string text = read_file(page);
  for (const char* part : {"\n.SH OPTIONS\n", "\\fB\\-\\-help\\fR", "\\fB\\-\\-version\\fR",
                           "\n.SH COPYRIGHT\n", "[\\fI\\,LOG"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST(CommandLine, TheDebianChangelogCarriesTheProgramsVersion) {
  std::ifstream changelog(VELDORAX_SOURCE_DIR "/debian/changelog");
  std::string first;
  ASSERT_TRUE(std::getline(changelog, first));
  EXPECT_EQ(first.rfind("veldorax (" VELDORAX_PROJECT_VERSION ") ", 0), 0u) << first;
}

}  // namespace
