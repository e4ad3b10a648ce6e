#include "command_line/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace vx {
namespace {

// The longest line the prompt takes.
constexpr std::size_t kLongestName = 255;
// The two prompts: the log, then the report.
constexpr std::size_t kMostNames = 2;

// The bytes of an argument that a complaint shows.
constexpr std::size_t kQuotedBytes = 64;

// The length of the UTF-8 character at the start of `s` (1 to 4 bytes), or 0 when the bytes
// there are no valid UTF-8.
std::size_t utf8_length(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) length = 2, code = b & 0x1F;
  if (b >= 0xE0 && b <= 0xEF) length = 3, code = b & 0x0F;
  if (b >= 0xF0 && b <= 0xF4) length = 4, code = b & 0x07;
  if (length == 0 || s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = code << 6 | (c & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void append_hex(std::string& s, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  s.append("\\x").push_back(kDigits[byte >> 4]);
  s.push_back(kDigits[byte & 0xF]);
}

// An argument as it is quoted in a complaint, in a form that cannot move the cursor, clear
// the screen or start a control sequence of the terminal it is written to: a C0 control in
// caret form (^[ for ESC, ^? for DEL), as a terminal echoes it; a C1 control (U+0080 to
// U+009F) and a byte that is no valid UTF-8 (such as a raw 0x9B) in \x form, byte by byte.
// A long argument is cut after its first 64 bytes, with "...".
std::string quoted(std::string_view argument) {
  const bool cut = argument.size() > kQuotedBytes;
  if (cut) argument = argument.substr(0, kQuotedBytes);
  std::string s = "'";
  while (!argument.empty()) {
    const auto byte = static_cast<unsigned char>(argument[0]);
    const std::size_t length = utf8_length(argument);
    if (byte < 0x20 || byte == 0x7F) {
      s.push_back('^');
      s.push_back(static_cast<char>(byte ^ 0x40));
    } else if (length == 0 ||
               (length == 2 && byte == 0xC2 && static_cast<unsigned char>(argument[1]) < 0xA0)) {
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
        append_hex(s, static_cast<unsigned char>(argument[i]));
      }
    } else {
      s.append(argument.substr(0, length));
    }
    argument.remove_prefix(std::max<std::size_t>(length, 1));
  }
  if (cut) s.append("...");
  return s + "'";
}

bool has_control_byte(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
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
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help" || argument == "-h") {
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
    command_line.names.emplace_back(argument);
  }
  if (command_line.names.size() > kMostNames) return refusal("too many arguments", true);
  // The keys cannot come from standard input while it is the log.
  if (command_line.log_is_standard_input() && command_line.names.size() < kMostNames) {
    return refusal("the report must be named when the log is standard input", false);
  }
  for (const std::string& name : command_line.names) {
    if (has_control_byte(name)) return refusal_of_name(name);
  }
  return command_line;
}

bool could_be_typed(std::string_view answer) {
  return answer.size() <= kLongestName && !has_control_byte(answer);
}

CommandLine refusal_of_name(std::string_view name) {
  return refusal("a name cannot hold that: " + quoted(name), false);
}

std::string usage_text() {
  return "Usage: veldorax [OPTION]... [LOG [REPORT]]\n"
         "Estimate the long-distance phone bill from the call log of a modem dialing\n"
         "program: a table of the long-distance calls and a summary box, on the screen\n"
         "and in a report file or on a printer.\n"
         "\n"
         "The program asks for the log to read (\"Filename to  Read: \") and for the\n"
         "report to write (\"Filename to Write: \"): a file name, or LPT1: to LPT3: for a\n"
         "printer. LOG and REPORT, when given, answer these prompts as if typed there,\n"
         "each path by the DOS names of its folders and file (january-1991-calls.log\n"
         "as JANUAR~1.LOG). REPORT - writes the report alone to standard output, and\n"
         "LOG - reads the log from standard input (then REPORT must be given):\n"
         "  veldorax CALLS.LOG - | iconv -f CP437 -t UTF-8 | less\n"
         "An empty answer, typed or given, ends the program. The answers may also come\n"
         "on standard input:  printf 'CALLS.LOG\\nBILL.TXT\\n' | veldorax > screen.txt\n"
         "\n"
         "Options:\n"
         "  -h, --help     display this help and exit\n"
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
         "Full documentation: man veldorax\n"
         "Report bugs to: <team@veldorax.org>\n";
}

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
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) {
    return 0;
  }
  const int error = errno;
  std::fprintf(err, "veldorax: write error%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return kWriteErrorStatus;
}

}  // namespace vx
