#include "console_layer/host/posix_signals.h"

#include <signal.h>
#include <unistd.h>

#include "console_layer/host/posix_terminal.h"

namespace vx {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The crash handler of the run; set before the crash signals are handled, read by on_crash.
void (*crash_handler)(int) = nullptr;

// Runs in the handler: the run's crash handler, then the signal, now with its default action,
// kills the program as it would have.
void on_crash(int signal) {
  if (crash_handler != nullptr) crash_handler(signal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read or write returns, so the signal is acted on soon.
  action.sa_flags = 0;
  if (handler == on_crash) action.sa_flags = SA_NODEFER;
  ::sigaction(signal, &action, nullptr);
}

void handle_unless_ignored(int signal, void (*handler)(int)) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  set_handler(signal, handler);
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void PosixSignals::install(const Handlers& handlers, KeyboardSignals keyboard) {
  handlers_ = handlers;
  crash_handler = handlers.crash;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  set_handler(SIGTERM, handlers.ending);
  handle_unless_ignored(SIGHUP, handlers.ending);
  if (keyboard == KeyboardSignals::kIgnored) {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGTSTP, SIG_IGN);
  } else {
    handle_unless_ignored(SIGINT, handlers.ending);
    handle_unless_ignored(SIGQUIT, handlers.ending);
    if (keyboard == KeyboardSignals::kEndingAndStop) set_handler(SIGTSTP, handlers.stop);
  }
  set_handler(SIGCONT, handlers.resume);
  set_handler(SIGWINCH, handlers.resize);
  for (const int signal : kCrashSignals) set_handler(signal, on_crash);
}

void PosixSignals::remove() {
  for (const int signal : {SIGTERM, SIGCONT, SIGWINCH}) ::signal(signal, SIG_DFL);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == handlers_.ending) {
      ::signal(signal, SIG_DFL);
    }
  }
  for (const int signal : kCrashSignals) ::signal(signal, SIG_DFL);
  crash_handler = nullptr;
}

void PosixSignals::stop() {
  ::signal(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  set_handler(SIGTSTP, handlers_.stop);
}

void PosixSignals::die_by(int signal) {
  ::signal(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool PosixSignals::has_controlling_terminal() { return vx::has_controlling_terminal(); }

}  // namespace vx
