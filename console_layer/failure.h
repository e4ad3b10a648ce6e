// Numbered failures. A service of the layer that meets a failure never returns an error: it
// raises the failure number, and the one handler in the program runner reports it through
// fatal_error and ends the run. Tests catch `Failure` and look at its number.
//
// Each failure carries the call site of the estimator's statement that was being carried
// out (see CallSite), which the failure report shows after " at address ".
#ifndef VELDORAX_CONSOLE_LAYER_FAILURE_H_
#define VELDORAX_CONSOLE_LAYER_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The failure numbers the layer raises, with the message texts of failure_message().
namespace failure {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kStringFormulaTooComplex = 16;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace failure

// The message text of a failure number, or "Unprintable error" for one without a text.
std::string_view failure_message(int number);

// The line of the estimator's statement that called a service. Every service takes one as its
// last parameter, defaulted, so the compiler fills in the caller's line.
class CallSite {
 public:
  explicit constexpr CallSite(unsigned line = __builtin_LINE()) : line_(line) {}
  constexpr unsigned line() const { return line_; }

 private:
  unsigned line_;
};

// Records the call site of the outermost service being carried out; the services that a
// service calls in turn leave it as it is. Put one at the top of every service.
// Inline, as every service statement opens one.
class SiteScope {
 public:
  explicit SiteScope(CallSite site) : outermost_(depth_ == 0) {
    ++depth_;
    if (outermost_) line_ = site.line();
  }
  ~SiteScope() {
    --depth_;
    if (outermost_) line_ = 0;
  }
  SiteScope(const SiteScope&) = delete;
  SiteScope& operator=(const SiteScope&) = delete;

  // The line recorded by the outermost scope open now (0 outside any service).
  static unsigned line() { return line_; }

  // While it lasts, the recorded line is `line`: for a step of one service that carries out
  // what another statement of the caller wrote (a plain line's statements, written at once).
  class Replace {
   public:
    explicit Replace(unsigned line) : saved_(line_) { line_ = line; }
    ~Replace() { line_ = saved_; }
    Replace(const Replace&) = delete;
    Replace& operator=(const Replace&) = delete;

   private:
    unsigned saved_;
  };

 private:
  static inline int depth_ = 0;
  static inline unsigned line_ = 0;
  bool outermost_;
};

// The line of the service call being carried out now (0 outside any service).
unsigned current_call_line();

// The exception that carries a failure number from the service to the runner's handler.
// Deliberately not a std::exception, so that no general handler swallows it.
class Failure {
 public:
  Failure(int number, unsigned call_line) : number_(number), call_line_(call_line) {}
  int number() const { return number_; }
  unsigned call_line() const { return call_line_; }

 private:
  int number_;
  unsigned call_line_;
};

// Ends the current service with the failure `number`.
[[noreturn]] void raise_failure(int number);

// The text after " at address ": four upper-case hexadecimal digits, ":" and four more,
// a fixed code segment and the call line.
std::string failure_location(unsigned call_line);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FAILURE_H_
