// The program's command line, `veldorax [OPTION]... [LOG [REPORT]]`, read before the terminal
// is touched. The options are -h (--help) and --version; `--` ends them. The names answer the
// two prompts in order, as if typed there, so the DOS form of each must be a line that could
// have been typed: at most 255 bytes and no byte below 0x20. `-` as LOG is standard input, and then
// REPORT must be given; `-` as REPORT is standard output. Every other argument that begins with `-`
// is refused; a refused argument is quoted in a form safe for a terminal.
#ifndef VELDORAX_COMMAND_LINE_COMMAND_LINE_H_
#define VELDORAX_COMMAND_LINE_COMMAND_LINE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct CommandLine {
  enum class Action {
    kRun,      // start the dialogue; `names` answer its first prompts
    kHelp,     // print the usage
    kVersion,  // print the version, copyright and licence
    kRefuse,   // a usage error: `complaint` goes to standard error
  };
  Action action = Action::kRun;
  std::vector<std::string> names;
  // A name `-`: the log read from standard input, the report written to standard output.
  bool log_is_standard_input() const { return !names.empty() && names[0] == "-"; }
  bool report_is_standard_output() const { return names.size() > 1 && names[1] == "-"; }
  // For kRefuse: the lines that say what is wrong, each ending in a line end.
  std::string complaint;
};

// The exit status of a command line that could not be used.
constexpr int kUsageStatus = 2;
// The exit status when --help or --version could not be written.
constexpr int kWriteErrorStatus = 1;

// Reads argv[1] to argv[argc - 1]. The first option decides (--help, --version or a refusal);
// after the options, too many names, a log `-` without a report and a name with a control
// byte are refused.
CommandLine read_command_line(int argc, const char* const* argv);

// Whether an answer could be typed at a prompt: at most 255 bytes, no byte below 0x20. The
// DOS form of each name given must be (a long host path may have a short one).
bool could_be_typed(std::string_view answer);
// The refusal of a name whose DOS form could not be typed.
CommandLine refusal_of_name(std::string_view name);

// For every action but kRun: writes the usage, the version or the complaint and returns the
// exit status (0, kWriteErrorStatus when standard output did not take all of it, with a line
// on `err`, or kUsageStatus).
int answer_command_line(const CommandLine& command_line, std::FILE* out, std::FILE* err);

// The texts of --help and --version.
std::string usage_text();
std::string version_text();

}  // namespace vx

#endif  // VELDORAX_COMMAND_LINE_COMMAND_LINE_H_
