#include "console_layer/host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

namespace vx {
namespace {

// Shared with the signal handlers, so plain globals of async-signal-safe types.
struct termios saved_settings;
volatile std::sig_atomic_t settings_saved = 0;
// The descriptor whose settings were saved: standard input for raw mode, standard output for
// echo off.
volatile std::sig_atomic_t settings_descriptor = Terminal::kStandardInput;
volatile std::sig_atomic_t raw_active = 0;
volatile std::sig_atomic_t abandon_writes = 0;
volatile std::sig_atomic_t output_dropped = 0;
// Counts the wakes that signal handlers gave; readable while one is waiting. One descriptor,
// made in one call, non-blocking and closed on exec.
int wake_descriptor = -1;
// The closing bytes for a crash signal's handler, in two buffers (see keep_crash_closing).
char crash_closing[2][256];
volatile std::sig_atomic_t crash_closing_size[2] = {0, 0};
volatile std::sig_atomic_t crash_closing_index = 0;

void on_alarm(int) {}

void drain_wakes() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_descriptor, &count, sizeof count);
}

// True when the program's process group is the foreground of the terminal on `descriptor`:
// only then are its settings the run's to change (a background job changing them would also
// be stopped by SIGTTOU).
bool in_foreground(int descriptor) {
  const pid_t group = ::tcgetpgrp(descriptor);
  return group >= 0 && group == ::getpgrp();
}

}  // namespace

PosixTerminal::PosixTerminal(bool addresses_cursor)
    : input_is_terminal_(::isatty(kStandardInput) == 1),
      addresses_cursor_(addresses_cursor),
      drawing_(abandon_writes) {
  if (wake_descriptor < 0) wake_descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // A terminal that gets a transcript is written as any standard output is.
  if (addresses_cursor_ && is_terminal(kStandardOutput)) drawing_.open_on_standard_output();
}

PosixTerminal::~PosixTerminal() {
  write_kept(true, kDroppedAfterMs);
  restore_mode();
}

bool PosixTerminal::is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

void PosixTerminal::write(int descriptor, std::string_view bytes) {
  write_bytes(descriptor, bytes, false);
}

void PosixTerminal::write_closing(int descriptor, std::string_view bytes) {
  write_bytes(descriptor, bytes, true);
}

bool PosixTerminal::take_dropped_output() {
  const bool dropped = output_dropped != 0;
  output_dropped = 0;
  return dropped;
}

void PosixTerminal::write_drawing(std::string&& bytes) {
  if (!drawing_.active()) {
    write_bytes(kStandardOutput, bytes, false);
    return;
  }
  // The pass before goes first. With the run ending, one that the terminal did not take in
  // time is dropped, and this one with it, as the terminal may be inside a cut sequence.
  if (!write_kept(true, kDroppedAfterMs)) return;
  drawing_.keep(std::move(bytes));
  write_kept(false, 0);
}

bool PosixTerminal::push_drawing() {
  write_kept(false, 0);
  return drawing_pending();
}

void PosixTerminal::finish_drawing() { write_kept(true, kDroppedAfterMs); }

bool PosixTerminal::write_kept(bool wait, int limit_ms) {
  if (!drawing_.pending()) return true;
  // Once the run is ending, every wait shares the time of the ending.
  bool dropped = false;
  const bool done = drawing_.write(
      wait, [&] { return std::min(now_ms() + limit_ms, ending_deadline()); }, &dropped);
  if (dropped) output_dropped = 1;
  return done;
}

std::int64_t PosixTerminal::ending_deadline() {
  if (ending_deadline_ < 0) ending_deadline_ = now_ms() + kClosingWaitMs;
  return ending_deadline_;
}

void PosixTerminal::write_bytes(int descriptor, std::string_view bytes, bool closing) {
  if (descriptor == kStandardOutput && drawing_pending()) {
    // Every other write to the terminal comes after the kept bytes of the drawing. With the
    // run ending, the closing is written even when the terminal did not take them in time.
    if (!write_kept(true, closing ? kClosingWaitMs : kDroppedAfterMs) && !closing) return;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (abandon_writes) {
      // The run is ending by a signal: a descriptor that takes nothing for a second (a
      // stopped terminal, a reader that never reads) gets nothing more of the drawing; the
      // closing bytes wait until the time of the ending is up.
      const std::int64_t left_ms = ending_deadline() - now_ms();
      const int wait_ms =
          static_cast<int>(closing ? left_ms : std::min<std::int64_t>(kDroppedAfterMs, left_ms));
      struct pollfd out = {descriptor, POLLOUT, 0};
      if (wait_ms <= 0 || ::poll(&out, 1, wait_ms) == 0) {
        output_dropped = 1;
        return;
      }
    }
    // Once the run is ending, small pieces: a terminal that stops taking output in the middle
    // of one cannot hold the write for long.
    const ssize_t n =
        ::write(descriptor, p, abandon_writes ? std::min<std::size_t>(left, 1024) : left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && (closing || !abandon_writes)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (closing || !abandon_writes)) {
      struct pollfd out = {descriptor, POLLOUT, 0};
      ::poll(&out, 1, closing ? 100 : -1);
      continue;
    }
    // A reader that went away, a full device, or the signal that ends the run: the bytes are
    // dropped.
    if (abandon_writes) output_dropped = 1;
    return;
  }
}

void PosixTerminal::keep_crash_closing(std::string_view bytes) {
  // Two buffers: the handler reads the one the index names, the other is filled and then named.
  const int next = 1 - crash_closing_index;
  const std::size_t n = std::min(bytes.size(), sizeof crash_closing[0]);
  std::memcpy(crash_closing[next], bytes.data(), n);
  crash_closing_size[next] = static_cast<int>(n);
  crash_closing_index = next;
}

int PosixTerminal::read(char* buffer, int size, int timeout_ms) {
  struct pollfd fds[2] = {{kStandardInput, POLLIN, 0}, {wake_descriptor, POLLIN, 0}};
  const int count = wake_descriptor >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready < 0) return errno == EINTR ? kInterrupted : kEndOfInput;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    drain_wakes();
    return kInterrupted;
  }
  if (ready == 0) return kTimedOut;
  const ssize_t n = ::read(kStandardInput, buffer, static_cast<std::size_t>(size));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && errno == EINTR) return kInterrupted;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kTimedOut;
  // In its line mode a terminal gives 0 for the end-of-file key (Ctrl-D) too, which is no
  // hang-up: the poll saw no hang-up, and none is waited for.
  if (n == 0 && !raw_active && (fds[0].revents & (POLLHUP | POLLERR)) == 0) return kEndOfInput;
  // In raw mode a terminal gives 0 or EIO only once it hung up (or the program lost it).
  return wait_for_hang_up_signal() ? kInterrupted : kEndOfInput;
}

bool PosixTerminal::wait_for_hang_up_signal() {
  if (!input_is_terminal_ || wake_descriptor < 0) return false;
  // A SIGHUP that the program ignores is not worth waiting for.
  struct sigaction hang_up {};
  if (::sigaction(SIGHUP, nullptr, &hang_up) != 0 || hang_up.sa_handler == SIG_IGN) return false;
  std::int64_t now = now_ms();
  if (hang_up_deadline_ < 0) hang_up_deadline_ = now + kHangUpSignalWaitMs;
  while (now < hang_up_deadline_) {
    struct pollfd wake = {wake_descriptor, POLLIN, 0};
    const int ready = ::poll(&wake, 1, static_cast<int>(hang_up_deadline_ - now));
    if (ready > 0) {
      drain_wakes();
      return true;
    }
    if (ready == 0 || errno != EINTR) break;
    now = now_ms();  // interrupted: the handler's wake is seen at the next look
  }
  return false;
}

TerminalSize PosixTerminal::size() {
  struct winsize w {};
  if (::ioctl(kStandardOutput, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) {
    return TerminalSize{};
  }
  return TerminalSize{w.ws_row, w.ws_col};
}

bool PosixTerminal::enter_raw_mode() {
  if (!settings_saved) {
    if (::tcgetattr(kStandardInput, &saved_settings) != 0) return false;
    settings_descriptor = kStandardInput;
    settings_saved = 1;
  }
  if (settings_descriptor != kStandardInput) return false;
  struct termios raw = saved_settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps the keys typed ahead: a Ctrl-C typed early acts at the first prompt.
  while (::tcsetattr(kStandardInput, TCSANOW, &raw) != 0) {
    if (errno != EINTR) return false;
  }
  raw_active = 1;
  // What the terminal holds now was typed before, in its line mode (the count is asked after
  // the change, as only then does it include a line not yet ended).
  int waiting = 0;
  typed_ahead_ = ::ioctl(kStandardInput, FIONREAD, &waiting) == 0 ? waiting : 0;
  return true;
}

long PosixTerminal::take_typed_ahead() {
  const long count = typed_ahead_;
  typed_ahead_ = -1;
  return count;
}

bool PosixTerminal::enter_echo_off() {
  if (!in_foreground(kStandardOutput)) return false;
  if (!settings_saved) {
    if (::tcgetattr(kStandardOutput, &saved_settings) != 0) return false;
    settings_descriptor = kStandardOutput;
    settings_saved = 1;
  }
  if (settings_descriptor != kStandardOutput) return false;
  struct termios quiet = saved_settings;
  // ECHONL too: with line buffering on it echoes a typed Enter even without ECHO.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  while (::tcsetattr(kStandardOutput, TCSANOW, &quiet) != 0) {
    if (errno != EINTR) return false;
  }
  raw_active = 1;
  return true;
}

void PosixTerminal::restore_mode() {
  if (!raw_active) return;
  // A terminal on standard output that some other job holds now has the settings its shell
  // gave it.
  if (settings_descriptor == kStandardInput || in_foreground(kStandardOutput)) {
    // TCSANOW: output already written has been processed, and waiting for it to drain could
    // hold the program on a stopped terminal.
    while (::tcsetattr(settings_descriptor, TCSANOW, &saved_settings) != 0 && errno == EINTR) {
    }
  }
  raw_active = 0;
}

std::int64_t PosixTerminal::now_ms() {
  struct timespec t {};
#ifdef CLOCK_MONOTONIC_COARSE
  // A few milliseconds of resolution are plenty for pacing the drawing, and this clock is
  // read from memory: it is asked once an output statement.
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
#else
  ::clock_gettime(CLOCK_MONOTONIC, &t);
#endif
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void PosixTerminal::sleep_ms(int milliseconds) {
  struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void PosixTerminal::wake_from_signal(bool abandon) {
  const int saved_errno = errno;
  if (abandon) abandon_writes = 1;
  if (wake_descriptor >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_descriptor, &one, sizeof one);
  }
  errno = saved_errno;
}

namespace {

// For the crash handler: true when every byte went out before the alarm.
bool write_until_alarm(const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(Terminal::kStandardOutput, p, left);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void PosixTerminal::restore_from_signal() {
  if (raw_active && (settings_descriptor == kStandardInput || in_foreground(kStandardOutput))) {
    ::tcsetattr(settings_descriptor, TCSANOW, &saved_settings);
  }
  const int index = crash_closing_index;
  const std::size_t closing_size = static_cast<std::size_t>(crash_closing_size[index]);
  if (closing_size == 0) return;
  // A terminal that takes nothing must not hold the dying program: an alarm, whose handler
  // does nothing, interrupts the writes after a second.
  struct sigaction alarm {};
  alarm.sa_handler = on_alarm;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
  struct itimerval limit {};
  limit.it_value.tv_sec = 1;
  ::setitimer(ITIMER_REAL, &limit, nullptr);
  // The closing comes after the kept bytes of the drawing, and only once they are written.
  const DrawingWriter::Unwritten drawing = DrawingWriter::unwritten_for_crash();
  if (write_until_alarm(drawing.bytes, drawing.size)) {
    write_until_alarm(crash_closing[index], closing_size);
  }
  limit = {};
  ::setitimer(ITIMER_REAL, &limit, nullptr);
}

bool has_controlling_terminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace vx
