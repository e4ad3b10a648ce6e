// A terminal in memory for the tests: chosen descriptors are terminals, written bytes are kept
// per descriptor, standard input is a queue of chunks (each read returns at most one chunk, an
// empty chunk is a time-out; those queued when raw mode is set were typed ahead of it), the
// clock moves only when told or when sleeping. A slow terminal
// (take_at_most) takes only so many bytes of a drawing pass at each write and push.
#ifndef VELDORAX_TESTING_FAKE_TERMINAL_H_
#define VELDORAX_TESTING_FAKE_TERMINAL_H_

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "console_layer/host/clock.h"
#include "console_layer/host/drawing_writer.h"
#include "console_layer/host/signal_steps.h"
#include "console_layer/host/terminal.h"

namespace vx {

class FakeTerminal : public Terminal, public Clock, public DrawingQueue, public SignalSteps {
 public:
  FakeTerminal(bool input_is_terminal, bool output_is_terminal)
      : input_terminal_(input_is_terminal), output_terminal_(output_is_terminal) {}

  bool is_terminal(int descriptor) override {
    return descriptor == kStandardInput ? input_terminal_ : output_terminal_;
  }
  void write(int descriptor, std::string_view bytes) override {
    ++writes_;
    if (descriptor == kStandardOutput) finish_drawing();
    (descriptor == kStandardOutput ? output_ : other_).append(bytes);
  }
  void write_drawing(std::string&& bytes) override {
    if (take_ == 0) {
      write(kStandardOutput, bytes);
      return;
    }
    ++writes_;
    if (!kept_.empty()) ++passes_over_kept_;
    finish_drawing();
    kept_ = std::move(bytes);
    take(take_);
  }
  bool drawing_pending() const override { return !kept_.empty(); }
  bool push_drawing() override {
    ++pushes_;
    take(take_);
    return drawing_pending();
  }
  void finish_drawing() override { take(kept_.size()); }
  bool take_dropped_output() override {
    const bool dropped = dropped_;
    dropped_ = false;
    return dropped;
  }
  void write_closing(int descriptor, std::string_view bytes) override {
    write(descriptor, bytes);
    closing_ = std::string(bytes);
  }
  void keep_crash_closing(std::string_view bytes) override { crash_closing_ = bytes; }
  int read(char* buffer, int size, int timeout_ms) override {
    ++reads_;
    if (input_.empty()) {
      if (timeout_ms < 0) return kEndOfInput;  // a test that waits forever has ended
      now_ += timeout_ms;
      return input_ended_ ? kEndOfInput : kTimedOut;
    }
    std::string& chunk = input_.front();
    if (chunk.empty()) {
      input_.pop_front();
      now_ += std::max(timeout_ms, 0);
      return kTimedOut;
    }
    const int n = std::min<int>(size, static_cast<int>(chunk.size()));
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) input_.pop_front();
    return n;
  }
  TerminalSize size() override { return size_; }
  bool addresses_cursor() override { return addresses_cursor_; }
  bool enter_raw_mode() override {
    if (!input_terminal_) return false;
    raw_ = true;
    ++raw_entries_;
    // Every byte queued now was typed ahead, as the terminal counts what waits.
    typed_ahead_ = 0;
    for (const std::string& chunk : input_) typed_ahead_ += static_cast<long>(chunk.size());
    return true;
  }
  long take_typed_ahead() override {
    const long count = typed_ahead_;
    typed_ahead_ = -1;
    return count;
  }
  bool enter_echo_off() override {
    if (!output_terminal_) return false;
    echo_off_ = true;
    return true;
  }
  void restore_mode() override {
    raw_ = false;
    echo_off_ = false;
  }
  std::int64_t now_ms() override {
    ++clock_reads_;
    return now_;
  }
  void sleep_ms(int milliseconds) override {
    slept_ += milliseconds;
    now_ += milliseconds;
  }

  // Standard input: the chunks arrive one per read; "" is a read that times out.
  void type(std::string chunk) { input_.push_back(std::move(chunk)); }
  // With no chunk left, a read that may wait reports the end of the input.
  void end_input() { input_ended_ = true; }

  std::string& output() { return output_; }
  // What was written to the other descriptors (standard error).
  const std::string& other_output() const { return other_; }
  // From now on a drawing pass is taken `bytes` at a time (0: whole).
  void take_at_most(std::size_t bytes) { take_ = bytes; }
  int pushes() const { return pushes_; }
  // The passes written while bytes of the one before were still kept.
  int passes_over_kept() const { return passes_over_kept_; }
  // The next take_dropped_output() says a drawing was cut short.
  void drop_output() { dropped_ = true; }
  const std::string& closing() const { return closing_; }
  const std::string& crash_closing() const { return crash_closing_; }
  bool raw() const { return raw_; }
  bool echo_off() const { return echo_off_; }
  int raw_entries() const { return raw_entries_; }
  int writes() const { return writes_; }
  int reads() const { return reads_; }
  int clock_reads() const { return clock_reads_; }
  int slept() const { return slept_; }
  void advance(std::int64_t milliseconds) { now_ += milliseconds; }
  void set_size(TerminalSize size) { size_ = size; }
  // A terminal that cannot address the cursor (TERM dumb).
  void set_dumb() { addresses_cursor_ = false; }

 private:
  void take(std::size_t bytes) {
    const std::size_t n = std::min(bytes, kept_.size());
    output_.append(kept_, 0, n);
    kept_.erase(0, n);
  }

  bool input_terminal_;
  bool output_terminal_;
  std::string output_;
  std::string other_;
  std::string closing_;
  std::string crash_closing_;
  bool dropped_ = false;
  std::deque<std::string> input_;
  bool input_ended_ = false;
  TerminalSize size_;
  bool addresses_cursor_ = true;
  long typed_ahead_ = -1;
  bool raw_ = false;
  bool echo_off_ = false;
  int raw_entries_ = 0;
  int writes_ = 0;
  int reads_ = 0;
  int clock_reads_ = 0;
  int slept_ = 0;
  std::int64_t now_ = 1000;
  std::size_t take_ = 0;
  std::string kept_;
  int pushes_ = 0;
  int passes_over_kept_ = 0;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_FAKE_TERMINAL_H_
