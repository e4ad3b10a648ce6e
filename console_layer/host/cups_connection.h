// The print server's connection through its client library (libcups), and the watch over
// the library's calls on it. One connection per job: the list of destinations, the job's
// creation and its document all go over it, and it is closed when the job ends.
//
// Every wait of the library is watched: it calls back every tenth of a second while it waits,
// and the watch then acts on the signals that came (the signal hook) and gives up once the call
// has waited the limit. A call given up shuts its connection, so the library's own retries end
// at once, and is never written to again. The library cannot look up or connect under a
// watch, so the server's host name is looked up by the resolver's threads (getaddrinfo_a)
// while the watch waits, and the server reached with a socket of our own; the library then
// connects to the address that has just answered, and looks nothing up itself.
//
// The library never asks for a password: its prompt would read the terminal outside every
// limit. A call that needs one fails, as a refused job.
//
// The library is loaded when the first job starts, not linked: most runs print nothing, and
// linked, it and the libraries below it would be loaded by every run.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_CUPS_CONNECTION_H_
#define VELDORAX_CONSOLE_LAYER_HOST_CUPS_CONNECTION_H_

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "console_layer/host/host_hooks.h"

namespace vx::cups_client {

// The functions of the client library that the jobs use.
#define VX_CUPS_FUNCTIONS(X) \
  X(cupsAddOption)           \
  X(cupsCopyDest)            \
  X(cupsCopyDestInfo)        \
  X(cupsCreateDestJob)       \
  X(cupsGetResponse)         \
  X(cupsEncryption)          \
  X(cupsFinishDestDocument)  \
  X(cupsFreeDestInfo)        \
  X(cupsFreeDests)           \
  X(cupsFreeOptions)         \
  X(cupsGetDest)             \
  X(cupsGetDests2)           \
  X(cupsGetOption)           \
  X(cupsLastError)           \
  X(cupsServer)              \
  X(cupsSetPasswordCB2)      \
  X(cupsSetServer)           \
  X(cupsStartDestDocument)   \
  X(cupsUser)                \
  X(cupsWriteRequestData)    \
  X(httpAddrFamily)          \
  X(httpAddrLength)          \
  X(httpClose)               \
  X(httpConnect2)            \
  X(httpError)               \
  X(httpClearFields)         \
  X(httpGetFd)               \
  X(httpPost)                \
  X(httpSetField)            \
  X(httpSetLength)           \
  X(httpSetTimeout)          \
  X(ippAddBoolean)           \
  X(ippAddString)            \
  X(ippAddStrings)           \
  X(ippDelete)               \
  X(ippFirstAttribute)       \
  X(ippGetGroupTag)          \
  X(ippGetInteger)           \
  X(ippGetName)              \
  X(ippGetStatusCode)        \
  X(ippGetString)            \
  X(ippLength)               \
  X(ippNewRequest)           \
  X(ippNextAttribute)        \
  X(ippWrite)                \
  X(ippPort)

struct CupsLibrary {
#define VX_CUPS_FIELD(name) decltype(&::name) name = nullptr;
  VX_CUPS_FUNCTIONS(VX_CUPS_FIELD)
#undef VX_CUPS_FIELD
};

// The library, loaded on the first call; nullptr when it or one of its functions is missing.
const CupsLibrary* load_cups();

// The loaded library: only called once load_cups has loaded it.
const CupsLibrary& cups();

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a call on the way out may wait (a cancel, a look at a job's state): it is sent
// often to a server that has stalled, which reads it when it goes on.
inline constexpr milliseconds kShortLimit{1000};

// The watch over the library's calls on one connection. `begin` starts the wait of one call;
// the library's callback then asks `keep_waiting`. Once a call is given up, the watch stays
// stopped: every later wait ends at once.
class Watch {
 public:
  explicit Watch(milliseconds limit) : limit_(limit) {}

  // A call starts: the limit runs from now, or only the short limit while the run is ending by
  // a signal.
  void begin() {
    deadline_ = Clock::now() + (run_is_ending() ? std::min(limit_, kShortLimit) : limit_);
  }

  // False when the call is to give up: a signal hook threw (kept for `rethrow_signal`) or the
  // limit passed. Once the run is ending by a signal, what is left of the limit is cut to the
  // short limit.
  bool keep_waiting();

  bool stopped() const { return expired_ || signal_ != nullptr; }
  bool expired() const { return expired_; }
  bool signal_came() const { return signal_ != nullptr; }
  // What the signal hook threw, or nullptr.
  std::exception_ptr signal() const { return signal_; }
  // Ends the run as the signal hook asked, once the library has returned.
  void rethrow_signal() const {
    if (signal_ != nullptr) std::rethrow_exception(signal_);
  }

 private:
  milliseconds limit_;
  Clock::time_point deadline_ = Clock::now();
  bool expired_ = false;
  bool ending_ = false;  // the run's ending was seen and the limit cut
  std::exception_ptr signal_;
};

// A connection to the server with the watch over its calls. The server's host name is looked
// up under the watch, and the library connects to the address that answered, so that it looks
// up nothing itself.
class Connection {
 public:
  // The connection, or nullptr when the server does not take one before the watch gives up;
  // `caught` is then what a signal hook threw meanwhile, or nullptr.
  static std::unique_ptr<Connection> open(const std::string& server, milliseconds limit,
                                          std::exception_ptr* caught);

  explicit Connection(milliseconds limit) : watch_(limit) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection for the next call, whose wait starts now.
  http_t* call() {
    watch_.begin();
    return http_;
  }
  // Whether the last call went through: not given up, and no error of the connection.
  bool call_went_through() const;
  const Watch& watch() const { return watch_; }

  void close();

 private:
  Watch watch_;
  http_t* http_ = nullptr;
};

// Whether the server's answer is a failure.
inline bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// The request `operation` on job `job_id` (the job's URI and the user's name).
ipp_t* new_job_request(ipp_op_t operation, int job_id);

// Sends `request` (deleted here) to `resource` and waits for the answer: the answer, or
// nullptr. The request is sent whole at once, without first asking the server whether to go
// on, so that a server that has stalled still acts on it when it goes on, also after the
// program has ended.
ipp_t* send_whole(http_t* http, ipp_t* request, const char* resource);

// Sends `operation` (cancel, release) for job `job_id`: the answer's status.
ipp_status_t job_request(http_t* http, ipp_op_t operation, int job_id);

// The state of job `job_id`, or 0 when the answer does not come.
int job_state(http_t* http, int job_id);

// Cancels job `job_id` over a new connection, waiting at most `limit`. A signal that comes
// meanwhile ends the wait: what its hook threw is returned (else nullptr), to be rethrown
// where the caller may.
std::exception_ptr cancel_job(const std::string& server, int job_id,
                              milliseconds limit = kShortLimit);

}  // namespace vx::cups_client

#endif  // VELDORAX_CONSOLE_LAYER_HOST_CUPS_CONNECTION_H_
