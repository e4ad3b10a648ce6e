#include "console_layer/host/drawing_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace vx {
namespace {

// The kept bytes not written yet, for a crash signal's handler. The size is set to 0 before
// the bytes move, so that a handler between two of these stores finds nothing or the right
// bytes.
std::atomic<const char*> crash_bytes{nullptr};
std::atomic<std::size_t> crash_size{0};
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

void publish_for_crash(const char* bytes, std::size_t size) {
  crash_size = 0;
  crash_bytes = bytes;
  crash_size = size;
}

// While the terminal takes nothing, a wait for it looks this often whether the run is ending
// by a signal (whose handler interrupts the wait, unless it came just before it).
constexpr int kWaitSliceMs = 20;

std::int64_t now_ms() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

DrawingWriter::~DrawingWriter() {
  clear();
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool DrawingWriter::open_on_standard_output() {
  // A file description of its own, so that O_NONBLOCK never reaches the one that the shell
  // shares with us.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  for (int i = 0; i < 2 && descriptor_ < 0; ++i) {
    const char* path = i == 0 ? "/proc/self/fd/1" : ::ttyname(STDOUT_FILENO);
    if (path == nullptr) continue;
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == out.st_rdev &&
        ::isatty(fd) == 1) {
      descriptor_ = fd;
    } else {
      ::close(fd);
    }
  }
  return active();
}

void DrawingWriter::keep(std::string&& bytes) {
  publish_for_crash(nullptr, 0);
  kept_.swap(bytes);
  kept_from_ = 0;
}

bool DrawingWriter::write(bool wait, const std::function<std::int64_t()>& give_up_at,
                          bool* dropped) {
  std::int64_t give_up_ms = -1;
  while (kept_from_ < kept_.size()) {
    const ssize_t n = ::write(descriptor_, kept_.data() + kept_from_, kept_.size() - kept_from_);
    if (n > 0) {
      kept_from_ += static_cast<std::size_t>(n);
      publish_for_crash(kept_.data() + kept_from_, kept_.size() - kept_from_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) return false;
      int slice_ms = kWaitSliceMs;
      if (ending_) {
        const std::int64_t now = now_ms();
        if (give_up_ms < 0) give_up_ms = give_up_at();
        if (now >= give_up_ms) {
          *dropped = true;
          clear();
          return false;
        }
        slice_ms = static_cast<int>(std::min<std::int64_t>(slice_ms, give_up_ms - now));
      }
      struct pollfd out = {descriptor_, POLLOUT, 0};
      ::poll(&out, 1, slice_ms);
      continue;
    }
    // A terminal that went away or refuses the bytes: they are dropped, as every other write
    // to it drops them.
    if (ending_) *dropped = true;
    break;
  }
  clear();
  return true;
}

DrawingWriter::Unwritten DrawingWriter::unwritten_for_crash() {
  const std::size_t size = crash_size;
  return Unwritten{crash_bytes, size};
}

void DrawingWriter::clear() {
  publish_for_crash(nullptr, 0);
  kept_.clear();
  kept_from_ = 0;
}

}  // namespace vx
