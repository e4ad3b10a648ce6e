#include "console_layer/host/printer_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "console_layer/host/host_hooks.h"

namespace vx {
namespace {

// A printer node that is a terminal (a serial line, a pseudo-terminal) would turn each LF of
// the job into CR LF: its output processing is turned off while a port is open on it, and the
// settings it had are put back when the last port on it closes.
class RawTerminals {
 public:
  // The terminal's settings with output processing off, the old ones kept for `device`.
  void enter(int fd, dev_t device) {
    Held& held = held_[device];
    if (held.ports++ > 0) return;
    held.saved = ::tcgetattr(fd, &held.settings) == 0;
    if (!held.saved) return;
    struct termios raw = held.settings;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    set(fd, raw);
  }
  // The settings of `device` put back once no port is open on it.
  void leave(int fd, dev_t device) {
    const auto it = held_.find(device);
    if (it == held_.end() || --it->second.ports > 0) return;
    // TCSANOW: the bytes already written were processed as they were written, and waiting
    // for a printer to take them could hold the close.
    if (it->second.saved) set(fd, it->second.settings);
    held_.erase(it);
  }

 private:
  struct Held {
    int ports = 0;
    bool saved = false;
    struct termios settings {};
  };
  static void set(int fd, const struct termios& settings) {
    while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
  }

  std::map<dev_t, Held> held_;
};

RawTerminals& raw_terminals() {
  static RawTerminals terminals;
  return terminals;
}

class DevicePort : public PrinterPort {
 public:
  // `terminal` says that the node is a terminal, `device` its device number.
  DevicePort(int fd, bool terminal, dev_t device) : fd_(fd), terminal_(terminal), device_(device) {
    if (terminal_) raw_terminals().enter(fd_, device_);
  }
  ~DevicePort() override {
    if (terminal_) raw_terminals().leave(fd_, device_);
    ::close(fd_);
  }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  long try_write(const char* bytes, std::size_t size) override {
    for (;;) {
      const long n = ::write(fd_, bytes, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -errno;
      call_interrupted_hook();
    }
  }

  void wait(int milliseconds) override {
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, milliseconds);
    if (ready < 0) call_interrupted_hook();  // interrupted: the signal may end the run
    // Some printer drivers report a device that is not ready as writable; a short pause
    // keeps the retries from spinning.
    if (ready > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::int64_t now_milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  int fd_;
  bool terminal_;
  dev_t device_;
};

}  // namespace

DevicePrinters::Paths DevicePrinters::host_paths() {
  return Paths{std::vector<std::string>{"/dev/lp0", "/dev/usb/lp0"},
               std::vector<std::string>{"/dev/lp1", "/dev/usb/lp1"},
               std::vector<std::string>{"/dev/lp2", "/dev/usb/lp2"}};
}

std::unique_ptr<PrinterPort> DevicePrinters::open(int index) {
  if (index < 0 || index >= static_cast<int>(paths_.size())) return nullptr;
  for (const std::string& path : paths_[static_cast<std::size_t>(index)]) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // try the next place of this printer
    if (!S_ISCHR(st.st_mode)) return nullptr;
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<DevicePort>(fd, ::isatty(fd) == 1, opened.st_rdev);
  }
  return nullptr;
}

bool DevicePrinters::has_device(int index) {
  if (index < 0 || index >= static_cast<int>(paths_.size())) return false;
  for (const std::string& path : paths_[static_cast<std::size_t>(index)]) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace vx
