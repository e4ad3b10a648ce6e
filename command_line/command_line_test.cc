/*
 * Runs the command line reader on argument lists held in tables and compares the chosen action,
 * the names and the exact wording of refusals. The tests reach the reader through one helper that
 * builds a C argument vector. The tests of written output go a step further: they hand the parsed
 * result to the answering function with temporary files as its streams, then read those files
 * back. A last test checks the help and version texts themselves.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vx {
namespace {

using Action = CommandLine::Action;

// The vector holds pointers into the strings of `arguments`, which must stay unchanged until the
// reader returns.
CommandLine read(std::vector<std::string> arguments) {
  std::vector<const char*> argv = {"veldorax"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // The count leaves out the closing null: one argument gives three entries and a count of 2, as
  // `main` would receive them.
  return read_command_line(static_cast<int>(argv.size()) - 1, argv.data());
}

// Ends the complaints about an unknown option or too many arguments; those about a name or about
// standard input stop without it.
constexpr const char* kHint = "Try 'veldorax --help' for more information.\n";

TEST(CommandLineTest, OptionsAndNames) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::vector<std::string> names;
    const char* why;
  };
  // The case that adds "/x" to this is 257 bytes long and must still run, so the length of the
  // argument alone does not decide.
  const std::string longest(255, 'n');
  const std::vector<Case> cases = {
      {{}, Action::kRun, {}, "no argument: the dialogue as it always was"},
      {{"CALLS.LOG"}, Action::kRun, {"CALLS.LOG"}, "the log alone"},
      {{"CALLS.LOG", "LPT1:"}, Action::kRun, {"CALLS.LOG", "LPT1:"}, "both prompts"},
      {{""}, Action::kRun, {""}, "an empty argument is an empty answer"},
      {{"-", "-"}, Action::kRun, {"-", "-"}, "a lone dash is a name"},
      {{"CALLS.LOG", "-"}, Action::kRun, {"CALLS.LOG", "-"}, "the report on standard output"},
      {{"--", "-x", "--help"}, Action::kRun, {"-x", "--help"}, "names after --"},
      {{"a", "--", "--"}, Action::kRun, {"a", "--"}, "a second -- is a name"},
      {{longest}, Action::kRun, {longest}, "255 bytes fit the prompt"},
      {{longest + "/x"}, Action::kRun, {longest + "/x"}, "a path is judged by its DOS form"},
      {{"caf\xC3\xA9 log", "\x7F~"},
       Action::kRun,
       {"caf\xC3\xA9 log", "\x7F~"},
       "bytes from 0x20 up are taken as they are"},
      {{"--help"}, Action::kHelp, {}, "help"},
      {{"-h"}, Action::kHelp, {}, "the short help"},
      {{"CALLS.LOG", "-h"}, Action::kHelp, {}, "the short help after a name"},
      {{"--version"}, Action::kVersion, {}, "version"},
      {{"CALLS.LOG", "--help"}, Action::kHelp, {}, "an option after a name still counts"},
      {{"--help", "--version"}, Action::kHelp, {}, "the first option decides"},
      {{"--version", "--hlep"}, Action::kVersion, {}, "the first option decides"},
      {{"a", "b", "c", "--version"}, Action::kVersion, {}, "options before the name count"},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = read(c.arguments);
    EXPECT_EQ(command_line.action, c.action) << c.why;
    // For help and version the names are not compared, so the empty lists in those rows promise
    // nothing about them.
    if (c.action == Action::kRun) {
      EXPECT_EQ(command_line.names, c.names) << c.why;
    }
  }
}

// Pins both edges: 255 bytes pass and 256 fail, 0x1F fails, while 0x7F and 0xFF pass.
TEST(CommandLineTest, AnAnswerCouldBeTypedUpTo255BytesWithoutAControlByte) {
  EXPECT_TRUE(could_be_typed(std::string(255, 'A')));
  EXPECT_TRUE(could_be_typed("C:\\\x7F\xFF"));
  EXPECT_FALSE(could_be_typed(std::string(256, 'A')));
  EXPECT_FALSE(could_be_typed("A\x1F"));
  // Asks for the wording directly, with a name whose length alone would be accepted: of 70 bytes,
  // 64 are shown and then the dots.
  EXPECT_EQ(refusal_of_name(std::string(70, 'a')).complaint,
            "veldorax: a name cannot hold that: '" + std::string(64, 'a') + "...'\n");
}

TEST(CommandLineTest, RefusalsSayWhatIsWrong) {
  struct Case {
    // Must not be empty, since the loop below prints the first argument when a check fails.
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const std::string too_long(256, 'n');
  // The cut counts bytes before they are made visible: two dashes, 61 x and an escape byte are 64,
  // so the escape still appears, as two characters, and only the y is dropped. With 62 x the
  // escape is the 65th byte and goes. A caret form is the byte with bit 0x40 flipped: 0x09 gives
  // I, 0x1B gives [ and 0x7F gives ?. Some literals are split because a hex escape would otherwise
  // take in a following hex digit such as c or 2.
  const std::vector<Case> cases = {
      {{"--hlep"}, std::string("veldorax: unrecognized option '--hlep'\n") + kHint},
      {{"-H"}, std::string("veldorax: unrecognized option '-H'\n") + kHint},
      {{"-hv"}, std::string("veldorax: unrecognized option '-hv'\n") + kHint},
      {{"-"}, "veldorax: the report must be named when the log is standard input\n"},
      {{"--", "-"}, "veldorax: the report must be named when the log is standard input\n"},
      {{"--help=x"}, std::string("veldorax: unrecognized option '--help=x'\n") + kHint},
      {{"--hlep", "--help"}, std::string("veldorax: unrecognized option '--hlep'\n") + kHint},
      {{"a", "-", "c"}, std::string("veldorax: too many arguments\n") + kHint},
      {{"--", "a", "b", "-c"}, std::string("veldorax: too many arguments\n") + kHint},
      // A long argument is cut after its first 64 bytes.
      {{too_long + "\t"},
       "veldorax: a name cannot hold that: '" + too_long.substr(0, 64) + "...'\n"},
      {{"--" + std::string(62, 'x') + "\x1b"},
       "veldorax: unrecognized option '--" + std::string(62, 'x') + "...'\n" + kHint},
      {{"--" + std::string(61, 'x') + "\x1by"},
       "veldorax: unrecognized option '--" + std::string(61, 'x') + "^[...'\n" + kHint},
      {{"CALLS.LOG", "a\tb"}, "veldorax: a name cannot hold that: 'a^Ib'\n"},
      // A control byte is shown as a terminal echoes it, never sent as it is.
      {{"x\x1b[2J\n"}, "veldorax: a name cannot hold that: 'x^[[2J^J'\n"},
      {{"-\x1b"
        "c\x7F"},
       std::string("veldorax: unrecognized option '-^[c^?'\n") + kHint},
      // A C1 control, raw or in UTF-8, and a byte that is no UTF-8 are shown in \x form; the
      // rest of UTF-8 (U+00A0 on) passes.
      {{"--a\x9b"
        "2J\xc2\x9b"
        "2J\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x9e\xff\xc3"},
       std::string("veldorax: unrecognized option '--a\\x9B2J\\xC2\\x9B2J\xc2\xa0\xc3\xa9"
                   "\xe2\x82\xac\xf0\x9f\x93\x9e\\xFF\\xC3'\n") +
           kHint},
      {{"--\xc2\x80\xc2\x9f\xe0\x80\xaf"},
       std::string("veldorax: unrecognized option '--\\xC2\\x80\\xC2\\x9F\\xE0\\x80\\xAF'\n") +
           kHint},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = read(c.arguments);
    EXPECT_EQ(command_line.action, Action::kRefuse) << c.arguments[0];
    EXPECT_EQ(command_line.complaint, c.complaint);
  }
}

// What answer_command_line writes to two streams, and its status.
struct Answer {
  int status;
  // Stays empty when the caller passes its own output stream, as only the temporary file is read
  // back.
  std::string out;
  std::string err;
};

std::string contents(std::FILE* file) {
  // The stream was just written, so it must be repositioned before reading; this also flushes what
  // is still buffered.
  std::rewind(file);
  std::string s;
  // `c` is an int so that a 0xFF byte is not mistaken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// A stream passed as `out` remains the caller's to close; the two temporary files are closed here,
// which also deletes them.
Answer answer(const std::vector<std::string>& arguments, std::FILE* out = nullptr) {
  std::FILE* own_out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Answer a;
  a.status = answer_command_line(read(arguments), out != nullptr ? out : own_out, err);
  a.out = contents(own_out);
  a.err = contents(err);
  std::fclose(own_out);
  std::fclose(err);
  return a;
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutputAndRefusalsToStandardError) {
  const Answer help = answer({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage_text());
  EXPECT_EQ(help.err, "");

  const Answer version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, version_text());
  EXPECT_EQ(version.err, "");

  const Answer refused = answer({"--hlep"});
  EXPECT_EQ(refused.status, kUsageStatus);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string("veldorax: unrecognized option '--hlep'\n") + kHint);
}

TEST(CommandLineTest, ALostWriteIsStatusOneWithALine) {
  // On Linux this device opens normally but fails writes with ENOSPC. A short text can wait in the
  // stdio buffer, so the failure may show only at a flush, which has to happen before the status
  // is decided.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  for (const char* option : {"--help", "--version"}) {
    const Answer a = answer({option}, full);
    EXPECT_EQ(a.status, kWriteErrorStatus) << option;
    EXPECT_EQ(a.err, "veldorax: write error: No space left on device\n") << option;
  }
  std::fclose(full);
}

TEST(CommandLineTest, TheTextsHaveTheirGnuParts) {
  const std::string usage = usage_text();
  // Searching backwards from position 0 can match only there, so this tests the beginning of the
  // text.
  EXPECT_EQ(usage.rfind("Usage: veldorax [OPTION]... [LOG [REPORT]]\n", 0), 0u);
  for (const char* part :
       {"\nOptions:\n", "\n  -h, --help     ", "\n      --version  ", "\n      --         ",
        "\nExit status:\n", "\n 2  ", "man veldorax", "\nReport bugs to: <team@veldorax.org>\n"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  for (const std::string& text : {usage, version_text()}) {
    std::size_t start = 0;
    // Each line is measured without its newline; anything after the last newline is not measured.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
  }
  const std::string version = version_text();
  // The macro must expand to a string literal, because it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.rfind("veldorax " VELDORAX_TEST_VERSION "\n", 0), 0u) << version;
  for (const char* part : {"\nCopyright (C) 2026 The VELDORAX developers\n",
                           "\nLicense MIT (Expat)", "NO WARRANTY", "print server"}) {
    EXPECT_NE(version.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vx
