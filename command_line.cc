/*
 * Turns the program's arguments into one CommandLine value, then carries out the outcomes that
 * need no run. A single pass over argv sorts options from names; any option but `--` ends it at
 * once, so the names are checked only when the pass reaches the end. Reading writes nothing: a
 * refusal is built as text and travels in the result. answer_command_line later picks the stream
 * and the exit status from the action alone.
 */
#include "command_line.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vx {
namespace {

// The longest line the prompt takes.
constexpr std::size_t kLongestName = 255;
// The two prompts: the log, then the report.
constexpr std::size_t kMostNames = 2;

// An argument as it is quoted in a complaint: a control byte is shown in caret form (^[ for
// ESC, ^? for DEL), as a terminal echoes it, so the line cannot move the cursor or clear the
// screen of the terminal it is written to.
std::string quoted(std::string_view argument) {
  std::string s = "'";
  for (const char c : argument) {
    // Where char is signed, a byte from 0x80 up would be negative without the cast, count as below
    // 0x20 and be shown in caret form.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      s.push_back('^');
      // Flipping bit 6 gives the caret character: 0x1B becomes 0x5B, `[`; 0x09 becomes 0x49, `I`;
      // 0x7F becomes 0x3F, `?`.
      s.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      s.push_back(c);
    }
  }
  return s + "'";
}

// An empty name passes, and so does 0x7F, although quoted() would show it as ^?. 255 bytes pass,
// 256 do not.
bool could_be_typed(std::string_view name) {
  if (name.size() > kLongestName) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

CommandLine refusal(std::string line, bool with_hint) {
  CommandLine refused;
  refused.action = CommandLine::Action::kRefuse;
  refused.complaint = "veldorax: " + line + "\n";
  if (with_hint) refused.complaint += "Try 'veldorax --help' for more information.\n";
  return refused;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine command_line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The size test keeps a lone `-` as a name and stops an empty argument before its first byte
    // is looked at.
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help") {
        command_line.action = CommandLine::Action::kHelp;
        return command_line;
      } else if (argument == "--version") {
        command_line.action = CommandLine::Action::kVersion;
        return command_line;
      } else {
        return refusal("unrecognized option " + quoted(argument), true);
      }
      continue;
    }
    // Copied into a string of its own, so the result does not depend on argv staying alive.
    command_line.names.emplace_back(argument);
  }
  // Counted after the loop rather than in it, so that an option behind a third name still decides:
  // `a b c --version` gives the version.
  if (command_line.names.size() > kMostNames) return refusal("too many arguments", true);
  for (const std::string& name : command_line.names) {
    if (!could_be_typed(name)) return refusal("a name cannot hold that: " + quoted(name), false);
  }
  return command_line;
}

std::string usage_text() {
  return "Usage: veldorax [OPTION]... [LOG [REPORT]]\n"
         "Estimate the long-distance phone bill from the call log of a modem dialing\n"
         "program: a table of the long-distance calls and a summary box, on the screen\n"
         "and in a report file or on a printer.\n"
         "\n"
         "The program asks for the log to read (\"Filename to  Read: \") and for the\n"
         "report to write (\"Filename to Write: \"): a file name, or LPT1: to LPT3: for a\n"
         "printer. LOG and REPORT, when given, answer these prompts as if typed there.\n"
         "An empty answer, typed or given, ends the program. The answers may also come\n"
         "on standard input:  printf 'CALLS.LOG\\nBILL.TXT\\n' | veldorax > screen.txt\n"
         "\n"
         "Options:\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "      --         end the options: the arguments after it are names\n"
         "\n"
         "Exit status:\n"
         " 0  the run ended: after the report, an empty answer, a failure (shown as\n"
         "    \"... in module VELDORAX at address XXXX:XXXX\") or Ctrl-C;\n"
         "    or the help or the version was printed\n"
         " 1  the help or the version could not be written\n"
         " 2  the command line could not be used\n"
         "A signal that ends the program gives 128 plus its number (143 for SIGTERM).\n"
         "\n"
         "A sample log: " VELDORAX_EXAMPLES
         "/CALLS.LOG\n"
         "Full documentation: man veldorax\n";
}

// The last line is chosen when the program is built, by VELDORAX_PRINT_SERVER; the version itself
// is a string literal joined to its neighbours.
std::string version_text() {
  return "veldorax " VELDORAX_VERSION
         "\n"
         "Copyright (C) 2026 The VELDORAX developers\n"
         "License MIT (Expat): <https://opensource.org/license/mit>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n"
#if VELDORAX_PRINT_SERVER
         "Printing through the print server (CUPS): built in.\n";
#else
         "Printing through the print server (CUPS): not built in (no libcups2-dev).\n";
#endif
}

// kRun writes nothing and gives 0, the same status as a help text that was written, so a caller
// has to look at the action to tell them apart.
int answer_command_line(const CommandLine& command_line, std::FILE* out, std::FILE* err) {
  std::string text;
  switch (command_line.action) {
    case CommandLine::Action::kRun:
      return 0;
    case CommandLine::Action::kRefuse:
      std::fputs(command_line.complaint.c_str(), err);
      return kUsageStatus;
    case CommandLine::Action::kHelp:
      text = usage_text();
      break;
    case CommandLine::Action::kVersion:
      text = version_text();
      break;
  }
  // A lost write of the output is an error, as for any command whose output is its work.
  errno = 0;
  // The stream may only have buffered the text, so a full disk can show up first at the flush;
  // both calls must succeed.
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) {
    return 0;
  }
  // Saved before the complaint is written, since fprintf may change errno. When it is still 0, the
  // line is just "write error", without a reason.
  const int error = errno;
  std::fprintf(err, "veldorax: write error%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return kWriteErrorStatus;
}

}  // namespace vx
