// The built program's command line: the one argument --help or --version is answered on a
// real terminal (a pseudo-terminal) without a byte of drawing and with the terminal's
// settings as they were; any other arguments are ignored and the dialogue starts. The
// version the program prints is the one the Debian package carries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

struct TerminalRun {
  int exit_status = -1;  // -1 when the program had to be stopped
  std::string output;    // standard output and standard error as the terminal got them
  bool settings_kept = false;
};

// Runs the program with `arguments` as the session leader of a new pseudo-terminal that is
// its standard input, output and error, to its end; or, when `stop_at` is given, until its
// output holds that text, and then it is killed (the exit status stays -1 unless it had
// ended by itself).
TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                            const std::string& stop_at = "") {
  vx::Launch launch;
  launch.arguments = arguments;
  launch.terminal = vx::Launch::TerminalSize{};
  vx::Run run(launch);
  TerminalRun result;
  if (stop_at.empty()) {
    run.wait_for_exit();
    result.exit_status = run.exit_code();
    result.settings_kept = run.terminal_settings_kept();
  } else {
    EXPECT_TRUE(run.wait_for_output(stop_at)) << run.output();
    if (run.ended()) result.exit_status = run.exit_code();
  }
  result.output = run.output();
  return result;
}

// The terminal turns each LF into CR LF; the program's own text has LF alone.
std::string as_written(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

TEST(CommandLine, HelpAndVersionPrintAndExitWithTheTerminalUntouched) {
  const TerminalRun version = run_on_terminal({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(as_written(version.output), "veldorax " VELDORAX_PROJECT_VERSION "\n");
  EXPECT_TRUE(version.settings_kept);

  const TerminalRun help = run_on_terminal({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.settings_kept);
  const std::string text = as_written(help.output);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Usage: veldorax", 0), 0u) << text;
  for (const char* part : {"Filename to  Read:", "Filename to Write:", "man veldorax"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(CommandLine, OtherArgumentsAreIgnoredAndTheDialogueStarts) {
  const std::vector<std::vector<std::string>> cases = {
      {"foo"}, {"-h"}, {"--help", "--version"}, {"--version", "x"}};
  for (const auto& arguments : cases) {
    // The screen is drawn cell by cell, so only a word of the prompt is looked for.
    const TerminalRun r = run_on_terminal(arguments, "Filename");
    EXPECT_EQ(r.exit_status, -1) << arguments[0] << ": the program ended by itself";
    EXPECT_NE(r.output.find('\x1b'), std::string::npos) << arguments[0];
    EXPECT_NE(r.output.find("Filename"), std::string::npos) << arguments[0];
  }
}

TEST(CommandLine, TheDebianChangelogCarriesTheProgramsVersion) {
  std::ifstream changelog(VELDORAX_SOURCE_DIR "/debian/changelog");
  std::string first;
  ASSERT_TRUE(std::getline(changelog, first));
  EXPECT_EQ(first.rfind("veldorax (" VELDORAX_PROJECT_VERSION ") ", 0), 0u) << first;
}

}  // namespace
