// The console services in memory, for the tests of the parts that reach the console only
// through the face (the files, the estimator): the screen is a MemoryChannel of width 80,
// standard output a string, the keyboard scripted bytes, and each prompt takes the next
// scripted answer. A prompt is written to the screen, then its answer and a line end, as
// redirected standard output shows them; with no answer left it raises failure 62, as when
// redirected input ends.
#ifndef VELDORAX_TESTING_MEMORY_CONSOLE_H_
#define VELDORAX_TESTING_MEMORY_CONSOLE_H_

#include <deque>
#include <string>
#include <string_view>

#include "console_layer/face/layer.h"
#include "console_layer/face/output_channel.h"
#include "console_layer/failure/failure.h"

namespace vx {

class MemoryConsole : public ConsoleServices {
 public:
  void clear_screen() override {
    ++clears;
    screen.clear();
  }
  Text read_line_prompted(const Text& prompt) override {
    screen.write_bytes(prompt.view());
    if (answers.empty()) raise_failure(failure::kInputPastEndOfFile);
    const Text answer(answers.front());
    answers.pop_front();
    screen.write_bytes(answer.view());
    screen.write_line_end();
    return answer;
  }
  OutputChannel& screen_channel() override { return screen; }
  void write_standard_output(std::string_view bytes) override { standard_output.append(bytes); }
  int read_keyboard_byte() override {
    if (keys.empty()) return -1;
    const auto b = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return b;
  }

  MemoryChannel screen{80};
  std::string standard_output;
  std::string keys;  // the keyboard's bytes, one a read; then -1
  std::deque<std::string> answers;
  int clears = 0;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_MEMORY_CONSOLE_H_
