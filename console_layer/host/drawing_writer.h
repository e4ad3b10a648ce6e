// The writer of the drawing passes on a terminal: a second open of the terminal on standard
// output that never waits, so that a pass is written as far as the terminal takes it and the
// rest is kept, written by later pushes while the program goes on. The run goes on while a
// slow terminal reads, instead of waiting on every pass. The bytes not yet written are also
// published for the crash handler, which writes them before the closing sequence.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_DRAWING_WRITER_H_
#define VELDORAX_CONSOLE_LAYER_HOST_DRAWING_WRITER_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

// The drawing passes on their way to standard output, and the closing bytes of the run after
// them. PosixTerminal is the real one (over a DrawingWriter); FakeTerminal
// (testing/fake_terminal.h) a fake with a terminal as slow as a test asks.
class DrawingQueue {
 public:
  virtual ~DrawingQueue() = default;
  // A drawing pass for standard output, as the terminal's write() would write it, except that
  // the queue may write at once only what the terminal takes without waiting and keep the rest
  // for push_drawing() and finish_drawing(); it may keep the string's storage (and leaves it
  // empty or holding other bytes). The pass before is written first; so is every byte kept,
  // before any other write to standard output.
  virtual void write_drawing(std::string&& bytes) = 0;
  // True while bytes of a drawing pass are kept.
  virtual bool drawing_pending() const = 0;
  // Writes what the terminal takes now of the kept bytes, without waiting; true while some are
  // still kept.
  virtual bool push_drawing() = 0;
  // Writes every kept byte, waiting for the terminal as its write() does.
  virtual void finish_drawing() = 0;
  // True when a write dropped bytes in its middle since the last call, because the run was
  // ending by a signal and the terminal took nothing: what it shows may then end inside an
  // escape sequence.
  virtual bool take_dropped_output() = 0;
  // The last bytes of the run, that leave the terminal ready for the shell: as the terminal's
  // write(), but with the run ending by a signal a terminal that takes nothing is waited for a
  // while longer (still a bounded time) before they are dropped too.
  virtual void write_closing(int descriptor, std::string_view bytes) = 0;
};

class DrawingWriter {
 public:
  // `ending` is set (by a signal handler) once the run is ending by a signal: from then on a
  // wait for a terminal that takes nothing is bounded.
  explicit DrawingWriter(const volatile std::sig_atomic_t& ending) : ending_(ending) {}
  ~DrawingWriter();
  DrawingWriter(const DrawingWriter&) = delete;
  DrawingWriter& operator=(const DrawingWriter&) = delete;

  // Opens the descriptor on the terminal that standard output is. False when none can be had
  // (the drawing is then written as every other write).
  bool open_on_standard_output();
  bool active() const { return descriptor_ >= 0; }
  bool pending() const { return kept_from_ < kept_.size(); }

  // Keeps the bytes of a pass, whose storage it takes over; the kept bytes before must all be
  // written or dropped.
  void keep(std::string&& bytes);
  // Writes the kept bytes. Waits for the terminal only when `wait` is set: without limit
  // until the run is ending, and from then on until the time that `give_up_at` gives (asked
  // once, when the ending is first seen; milliseconds of the monotonic clock), after which the
  // bytes left are dropped. False while bytes are still kept. `dropped` is set when bytes
  // were dropped because the run is ending (the terminal may show a sequence cut short).
  bool write(bool wait, const std::function<std::int64_t()>& give_up_at, bool* dropped);

  // The bytes not yet written, for a crash signal's handler (async-signal-safe); nothing
  // without a writer or with everything written.
  struct Unwritten {
    const char* bytes;
    std::size_t size;
  };
  static Unwritten unwritten_for_crash();

 private:
  // Drops the kept bytes (written or not) and tells the crash handler so.
  void clear();

  const volatile std::sig_atomic_t& ending_;
  int descriptor_ = -1;
  // The bytes of the last pass; those from kept_from_ on are not written yet.
  std::string kept_;
  std::size_t kept_from_ = 0;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_DRAWING_WRITER_H_
