#include "console_layer/host/read_ahead.h"

#include <signal.h>

#include <algorithm>
#include <cstring>

namespace vx {

ReadAhead::ReadAhead(ReadBlock read) : read_(std::move(read)) {
  // The thread starts with every signal blocked, so that the handlers (and the program's
  // own acting on signals) stay with the program's thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReadAhead::run() {
  std::uint64_t filled = 0;
  for (;;) {
    if (filled - freed_.load() == kSlots) {
      // The ring is full: wait until three quarters of it are free, so that the reader wakes
      // the thread once every 3 * kSlots / 4 blocks rather than for every block.
      std::unique_lock<std::mutex> lock(mutex_);
      thread_waits_ = true;
      wake_.wait(lock, [&] { return stop_.load() || filled - freed_.load() <= kSlots / 4; });
      thread_waits_ = false;
    }
    if (stop_.load()) return;
    Slot& slot = slots_[filled % kSlots];
    slot.result = read_(slot.bytes, kBlock);
    const bool last = slot.result <= 0;  // the end or an error: the reader reads directly after
    if (last) done_ = true;
    filled_.store(++filled);
    // A waiting reader is woken once a quarter of the ring is filled, or at the last result.
    if (reader_waits_.load() && (last || filled - freed_.load() >= kSlots / 4)) {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
    if (last) return;
  }
}

void ReadAhead::wait_for_slot() {
  if (filled_.load() > taken_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  reader_waits_ = true;
  wake_.wait(lock, [&] {
    const std::uint64_t filled = filled_.load();
    return filled > taken_ && (filled - taken_ >= kSlots / 4 || done_.load());
  });
  reader_waits_ = false;
}

void ReadAhead::free_slot() {
  offset_ = 0;
  freed_.store(++taken_);
  if (thread_waits_.load() && filled_.load() - taken_ <= kSlots / 4) {
    const std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
}

long ReadAhead::read(char* buffer, std::size_t size) {
  if (direct_) return read_(buffer, size);
  if (size == 0) return 0;
  wait_for_slot();
  const Slot& slot = slots_[taken_ % kSlots];
  if (slot.result <= 0) {
    const long result = slot.result;
    direct_ = true;
    free_slot();
    return result;
  }
  const std::size_t n = std::min(size, static_cast<std::size_t>(slot.result) - offset_);
  std::memcpy(buffer, slot.bytes + offset_, n);
  offset_ += n;
  if (offset_ == static_cast<std::size_t>(slot.result)) free_slot();
  return static_cast<long>(n);
}

}  // namespace vx
