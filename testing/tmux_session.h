// The one tmux driver of the end-to-end tests: a tmux server of its own, on a -L socket name
// that no other test process or test shares, running one pane (session "t") of a given size
// with a command in a folder and an environment. The test types keys, reads the screen and
// the history back, waits for a text up to a deadline (a ceiling: the wait ends as soon as the
// text stands), resizes the window, and kills the server: its own, by its socket, never
// another.
//
//   vx::TmuxSession tmux("terminal", "set -g history-limit 5000\n");
//   ASSERT_TRUE(tmux.start({.rows = 25, .columns = 80, .command = "sh run.sh", .directory = dir}));
//   ASSERT_TRUE(tmux.wait_for_screen("Filename to  Read:"));
//   tmux.type("CALLS.LOG");
//   tmux.keys("Enter");
//
// Beside it the small helpers those tests share: a shell command's output, a text's lines and
// a generated call log.
#ifndef VELDORAX_TESTING_TMUX_SESSION_H_
#define VELDORAX_TESTING_TMUX_SESSION_H_

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace vx {

// The standard output of a shell command ("" when no shell runs), and its wait status.
inline std::string command_output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int s = ::pclose(pipe);
  if (status != nullptr) *status = s;
  return out;
}

// The text as one word of a shell command line, whatever it holds.
inline std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a text, each without its trailing blanks.
inline std::vector<std::string> trimmed_lines_of(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

// A log of `calls` long-distance calls, each one distinct (board number, phone number).
inline std::string call_log(int calls) {
  std::string log;
  char line[160];
  for (int i = 0; i < calls; ++i) {
    const int hour = 10 + i % 12;
    const int minute = i % 60;
    std::snprintf(line, sizeof line,
                  "%02d:%02d:07  04-15-91  Connected 2400    BOARD %03d\r\n"
                  "%02d:%02d:09  04-15-91  Phone number      1-555-555-%04d\r\n"
                  "%02d:%02d:30  04-15-91  Elapsed time online 00:%02d:00\r\n",
                  hour, minute, i % 1000, hour, minute, i, hour, minute, i % 50 + 1);
    log += line;
  }
  return log;
}

inline bool tmux_available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// How the pane starts: its size, the command its shell runs, the folder it runs in (empty:
// the test's own) and the changes to its environment ("NAME=value").
struct TmuxLaunch {
  int rows = 25;
  int columns = 80;
  std::string command{};
  std::filesystem::path directory{};
  std::vector<std::string> environment{};
};

class TmuxSession {
 public:
  // `name` tells the tests' servers apart in a listing; `config` is added to the server's
  // configuration, after "set -g status off".
  explicit TmuxSession(const std::string& name, const std::string& config = "") {
    static std::atomic<int> count{0};
    socket_ = "vx-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    folder_ = make_temp_folder();
    if (folder_.empty()) {
      ADD_FAILURE() << "no folder for the tmux configuration";
      return;
    }
    std::ofstream(folder_ / "tmux.conf") << "set -g status off\n" << config;
    prefix_ = "env -u TMUX LANG=C.UTF-8 tmux -L " + shell_quoted(socket_) + " -f " +
              shell_quoted((folder_ / "tmux.conf").string()) + " ";
  }
  ~TmuxSession() {
    kill_server();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& socket() const { return socket_; }

  // Starts the server with its pane; whether tmux took it (the test fails when not).
  bool start(const TmuxLaunch& pane) {
    if (prefix_.empty()) return false;
    std::string command = "new-session -d -s t -x " + std::to_string(pane.columns) + " -y " +
                          std::to_string(pane.rows);
    if (!pane.directory.empty()) command += " -c " + shell_quoted(pane.directory.string());
    for (const std::string& e : pane.environment) command += " -e " + shell_quoted(e);
    command += " " + shell_quoted(pane.command);
    int status = -1;
    const std::string said = command_output(prefix_ + command + " 2>&1", &status);
    if (status != 0) {
      ADD_FAILURE() << "tmux did not start the pane: " << said;
      return false;
    }
    socket_path_ = value("#{socket_path}");
    return true;
  }

  // Runs a tmux command on this server (`arguments` as on a shell's command line); its output.
  std::string tmux(const std::string& arguments) {
    if (prefix_.empty()) return "";
    return command_output(prefix_ + arguments + " 2>/dev/null");
  }

  // Types the text as it is; presses the keys named (send-keys names: Enter, C-c, Up, ...).
  void type(const std::string& literal) { tmux("send-keys -t t -l " + shell_quoted(literal)); }
  void keys(const std::string& names) { tmux("send-keys -t t " + names); }

  // The screen, and the history followed by the screen, as capture-pane gives them.
  std::string screen() { return tmux("capture-pane -p -t t"); }
  std::string history() { return tmux("capture-pane -p -S - -t t"); }

  // A tmux format of the pane, such as "#{cursor_y}" or "#{pid}", its line end dropped.
  std::string value(const std::string& format) {
    const std::vector<std::string> lines =
        lines_of(tmux("display -p -t t " + shell_quoted(format)));
    return lines.empty() ? "" : lines[0];
  }

  void resize(int columns, int rows) {
    tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Waits until the screen's lines meet the condition; the lines then, or none when the
  // deadline passes.
  std::vector<std::string> wait_for_lines(
      const std::function<bool(const std::vector<std::string>&)>& condition,
      std::chrono::milliseconds deadline = kDeadline) {
    std::vector<std::string> now;
    if (wait_until([&] { return condition(now = lines_of(screen())); }, deadline)) return now;
    return {};
  }

  // Waits until the screen shows the text (within one line); fails the test when the deadline
  // passes.
  bool wait_for_screen(const std::string& text, std::chrono::milliseconds deadline = kDeadline) {
    std::string shown;
    if (wait_until(
            [&] {
              for (const std::string& line : lines_of(shown = screen())) {
                if (line.find(text) != std::string::npos) return true;
              }
              return false;
            },
            deadline)) {
      return true;
    }
    ADD_FAILURE() << "the pane never showed: " << text << "\n" << shown;
    return false;
  }

  // Waits until the history or the screen holds the text; fails the test when the deadline
  // passes.
  bool wait_for_history(const std::string& text, std::chrono::milliseconds deadline = kDeadline) {
    std::string shown;
    if (wait_until([&] { return (shown = history()).find(text) != std::string::npos; }, deadline)) {
      return true;
    }
    ADD_FAILURE() << "the history never held: " << text << "\n" << shown;
    return false;
  }

  // Ends this server (and so its pane's terminal) and removes its socket file, which the
  // server leaves behind; later commands find none.
  void kill_server() {
    tmux("kill-server");
    std::error_code ignored;
    if (!socket_path_.empty()) std::filesystem::remove(socket_path_, ignored);
    socket_path_.clear();
  }

 private:
  std::string socket_;
  std::string socket_path_;  // known once the server has started
  std::filesystem::path folder_;
  std::string prefix_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_TMUX_SESSION_H_
