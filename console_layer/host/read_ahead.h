// Reading a regular file ahead: a thread of its own makes the same reads of one block each, in
// the same order, and their results wait in a ring of blocks until they are asked for, so
// that the waits of the reads no longer add to the work on their bytes. The results come out
// exactly as the reads gave them: the bytes, then the end (0) or the error (-errno), after
// which the thread stops and further reads are made directly. Only for regular files:
// reading ahead from a pipe or a device would take input that may never be asked for.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_READ_AHEAD_H_
#define VELDORAX_CONSOLE_LAYER_HOST_READ_AHEAD_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vx {

class ReadAhead {
 public:
  static constexpr std::size_t kBlock = 512;
  static constexpr std::size_t kSlots = 64;

  // One read of at most `size` bytes into `buffer`: the bytes read, 0 at the end, or -errno.
  // It runs on the reading thread, with every signal blocked there.
  using ReadBlock = std::function<long(char* buffer, std::size_t size)>;

  // Starts the reading thread; throws std::system_error when no thread can be made.
  explicit ReadAhead(ReadBlock read);
  // Stops the reading thread, which finishes the read it is in.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next bytes (at most `size`, never past the end of one read's bytes), 0 at the end,
  // or -errno, as the reads gave them.
  long read(char* buffer, std::size_t size);

 private:
  struct Slot {
    long result = 0;
    char bytes[kBlock];
  };

  void run();
  // Waits until the slot `taken_` is filled; when it was not, until a quarter of the ring is
  // (or the last slot), so that the thread wakes the reader once every kSlots / 4 blocks.
  void wait_for_slot();
  // Frees the slot `taken_`, waking the thread when three quarters of the ring are free.
  void free_slot();

  ReadBlock read_;
  std::array<Slot, kSlots> slots_;
  std::atomic<std::uint64_t> filled_{0};  // slots filled by the thread, ever
  std::atomic<std::uint64_t> freed_{0};   // slots given back by the reader, ever
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};  // the thread has filled its last slot
  std::atomic<bool> thread_waits_{false};
  std::atomic<bool> reader_waits_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t taken_ = 0;  // the reader's slot
  std::size_t offset_ = 0;   // bytes of it already delivered
  bool direct_ = false;      // the end or an error was delivered: read directly from now on
  std::thread thread_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_READ_AHEAD_H_
