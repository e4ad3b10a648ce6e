// Numbered failures. A service of the layer that meets a failure never returns an error: it
// raises the failure number. The program runner's handler reports it through fatal_error
// and ends the run; while the run ends, run_termination catches the failures of closing the
// files and reports each. Tests catch `Failure` and look at its number.
//
// Each failure carries the call site of the estimator's statement that was being carried
// out (see CallSite), which the failure report shows after " at address ".
#ifndef VELDORAX_CONSOLE_LAYER_FAILURE_FAILURE_H_
#define VELDORAX_CONSOLE_LAYER_FAILURE_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The failures the layer raises, each written here once: its name, its number and the message
// of its failure report. The number constants below and failure_message() are both made from
// this table.
#define VX_FAILURE_TABLE(X)                                     \
  X(kIllegalFunctionCall, 5, "Illegal function call")           \
  X(kOverflow, 6, "Overflow")                                   \
  X(kOutOfMemory, 7, "Out of memory")                           \
  X(kTypeMismatch, 13, "Type mismatch")                         \
  X(kOutOfStringSpace, 14, "Out of string space")               \
  X(kStringFormulaTooComplex, 16, "String formula too complex") \
  X(kDeviceTimeout, 24, "Device timeout")                       \
  X(kDeviceFault, 25, "Device fault")                           \
  X(kOutOfPaper, 27, "Out of paper")                            \
  X(kBadFileNameOrNumber, 52, "Bad file name or number")        \
  X(kFileNotFound, 53, "File not found")                        \
  X(kBadFileMode, 54, "Bad file mode")                          \
  X(kFileAlreadyOpen, 55, "File already open")                  \
  X(kDeviceIoError, 57, "Device I/O error")                     \
  X(kDiskFull, 61, "Disk full")                                 \
  X(kInputPastEndOfFile, 62, "Input past end of file")          \
  X(kBadFileName, 64, "Bad file name")                          \
  X(kTooManyFiles, 67, "Too many files")                        \
  X(kDeviceUnavailable, 68, "Device unavailable")               \
  X(kPermissionDenied, 70, "Permission denied")                 \
  X(kDiskNotReady, 71, "Disk not ready")                        \
  X(kDiskMediaError, 72, "Disk-media error")                    \
  X(kPathFileAccessError, 75, "Path/File access error")         \
  X(kPathNotFound, 76, "Path not found")

namespace failure {
#define VX_FAILURE_NUMBER(name, number, message) inline constexpr int name = number;
VX_FAILURE_TABLE(VX_FAILURE_NUMBER)
#undef VX_FAILURE_NUMBER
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

// The exception that carries a failure number from the service to the handlers above.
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

#endif  // VELDORAX_CONSOLE_LAYER_FAILURE_FAILURE_H_
