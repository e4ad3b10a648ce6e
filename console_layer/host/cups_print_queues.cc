// The print server through its client library (libcups). One connection per job: the list of
// destinations, the job's creation and its document all go over it, and it is closed when the
// job ends.
//
// Every wait of the library is watched: it calls back every tenth of a second while it waits,
// and the watch then acts on the signals that came (the signal hook) and gives up once the call
// has waited the limit. A call given up shuts its connection, so the library's own retries end
// at once, and is never written to again: a job whose document was cut is cancelled over a new
// connection, never finished with a hole in it. Jobs are created held and released once their
// document is whole, so that a server which stalled does not print a cut one when it goes on. The
// library cannot connect under a watch, so the server is first reached with a socket of our own,
// whose wait the watch bounds; the library then connects to the server that has just answered.
//
// The library is loaded when the first job starts, not linked: most runs print nothing, and
// linked, it and the libraries below it would be loaded by every run.
#include <cups/cups.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "console_layer/host/print_queues.h"
#include "console_layer/host/signal_hook.h"

namespace vx {
namespace {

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
  X(cupsStartDestDocument)   \
  X(cupsUser)                \
  X(cupsWriteRequestData)    \
  X(httpAddrFamily)          \
  X(httpAddrFreeList)        \
  X(httpAddrGetList)         \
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
  X(ippAddString)            \
  X(ippDelete)               \
  X(ippGetStatusCode)        \
  X(ippLength)               \
  X(ippNewRequest)           \
  X(ippWrite)                \
  X(ippPort)

struct CupsLibrary {
#define VX_CUPS_FIELD(name) decltype(&::name) name = nullptr;
  VX_CUPS_FUNCTIONS(VX_CUPS_FIELD)
#undef VX_CUPS_FIELD
};

// The library, loaded on the first call; nullptr when it or one of its functions is missing.
const CupsLibrary* load_cups() {
  static const CupsLibrary* const loaded = []() -> const CupsLibrary* {
    void* const handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static CupsLibrary library;
#define VX_CUPS_LOAD(name)                                                    \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (library.name == nullptr) return nullptr;
    VX_CUPS_FUNCTIONS(VX_CUPS_LOAD)
#undef VX_CUPS_LOAD
    return &library;
  }();
  return loaded;
}

// The loaded library: only called once start_job has loaded it.
const CupsLibrary& cups() { return *load_cups(); }

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting call looks at the signals and the clock.
constexpr milliseconds kWatchStep{100};
constexpr double kWatchStepSeconds = 0.1;
// How long a cancel may wait: it is sent on the way out, often to a server that has stalled,
// which reads it when it goes on.
constexpr milliseconds kCancelLimit{1000};

// The text job's characters and lines per inch: 80 columns and their lines in the proportions
// of the screen fit Letter and A4 alike, within the margins of either.
constexpr const char* kTextCharactersPerInch = "12";
constexpr const char* kTextLinesPerInch = "7.2";

// The watch over the library's calls on one connection. `begin` starts the wait of one call;
// the library's callback then asks `keep_waiting`. Once a call is given up, the watch stays
// stopped: every later wait ends at once.
class Watch {
 public:
  Watch(milliseconds limit, bool acts_on_signals) : limit_(limit), signals_(acts_on_signals) {}

  void begin() { deadline_ = Clock::now() + limit_; }

  // False when the call is to give up: a signal hook threw (kept for `rethrow_signal`) or the
  // limit passed.
  bool keep_waiting() {
    if (stopped()) return false;
    if (signals_) {
      try {
        call_signal_hook();
      } catch (...) {
        signal_ = std::current_exception();
        return false;
      }
    }
    expired_ = Clock::now() >= deadline_;
    return !expired_;
  }

  bool stopped() const { return expired_ || signal_ != nullptr; }
  bool expired() const { return expired_; }
  bool signal_came() const { return signal_ != nullptr; }
  // Ends the run as the signal hook asked, once the library has returned.
  void rethrow_signal() const {
    if (signal_ != nullptr) std::rethrow_exception(signal_);
  }

 private:
  milliseconds limit_;
  bool signals_;
  Clock::time_point deadline_ = Clock::now();
  bool expired_ = false;
  std::exception_ptr signal_;
};

// The library's callback for a wait that took a watch step: go on, or shut the connection.
int watch_callback(http_t* http, void* data) {
  if (static_cast<Watch*>(data)->keep_waiting()) return 1;
  ::shutdown(cups().httpGetFd(http), SHUT_RDWR);
  return 0;
}

// Where the server is: `server` (a socket path, host or host:port) or the library's settings.
struct ServerAddress {
  std::string host;
  int port = 0;
};

ServerAddress server_address(const std::string& server) {
  ServerAddress address{server.empty() ? cups().cupsServer() : server, cups().ippPort()};
  const std::size_t colon = address.host.rfind(':');
  if (!address.host.empty() && address.host[0] != '/' && colon != std::string::npos &&
      address.host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
      colon + 1 < address.host.size()) {
    address.port = std::atoi(address.host.c_str() + colon + 1);
    address.host.resize(colon);
  }
  return address;
}

// Whether one address takes a connection before the watch gives up.
bool accepts(const http_addr_t& address, Watch& watch) {
  http_addr_t copy = address;
  const int fd =
      ::socket(cups().httpAddrFamily(&copy), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected =
      ::connect(fd, &copy.addr, static_cast<socklen_t>(cups().httpAddrLength(&copy))) == 0;
  if (!connected && errno == EINPROGRESS) {
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kWatchStep.count()));
      if (ready > 0) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        break;
      }
      if (!watch.keep_waiting()) break;
    }
  }
  ::close(fd);
  return connected;
}

// Whether the server takes a connection at one of its addresses before the watch gives up.
bool server_accepts(const ServerAddress& server, Watch& watch) {
  const std::string port = std::to_string(server.port);
  http_addrlist_t* const list =
      cups().httpAddrGetList(server.host.c_str(), AF_UNSPEC, port.c_str());
  bool found = false;
  for (http_addrlist_t* a = list; a != nullptr && !found && !watch.stopped(); a = a->next) {
    found = accepts(a->addr, watch);
  }
  cups().httpAddrFreeList(list);
  return found;
}

// A connection to the server with the watch over its calls.
class Connection {
 public:
  // The connection, or nullptr when the server does not take one before the watch gives up.
  static std::unique_ptr<Connection> open(const std::string& server, milliseconds limit,
                                          bool acts_on_signals) {
    auto connection = std::make_unique<Connection>(limit, acts_on_signals);
    const ServerAddress address = server_address(server);
    connection->watch_.begin();
    if (!server_accepts(address, connection->watch_)) {
      connection->watch_.rethrow_signal();  // a signal that came meanwhile ends the run
      return nullptr;
    }
    connection->http_ =
        cups().httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC,
                            cups().cupsEncryption(), 1, static_cast<int>(limit.count()), nullptr);
    if (connection->http_ == nullptr) return nullptr;
    cups().httpSetTimeout(connection->http_, kWatchStepSeconds, watch_callback,
                          &connection->watch_);
    return connection;
  }

  Connection(milliseconds limit, bool acts_on_signals) : watch_(limit, acts_on_signals) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection for the next call, whose wait starts now.
  http_t* call() {
    watch_.begin();
    return http_;
  }
  // Whether the last call went through: not given up, and no error of the connection.
  bool call_went_through() const { return !watch_.stopped() && cups().httpError(http_) == 0; }
  const Watch& watch() const { return watch_; }

  void close() {
    if (http_ != nullptr) cups().httpClose(http_);
    http_ = nullptr;
  }

 private:
  Watch watch_;
  http_t* http_ = nullptr;
};

struct InfoFree {
  void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
using Info = std::unique_ptr<cups_dinfo_t, InfoFree>;

// A destination copied out of the list, which is freed before the job starts.
class OwnedDest {
 public:
  explicit OwnedDest(cups_dest_t* dest) { num_ = cups().cupsCopyDest(dest, 0, &dests_); }
  ~OwnedDest() { cups().cupsFreeDests(num_, dests_); }
  OwnedDest(const OwnedDest&) = delete;
  OwnedDest& operator=(const OwnedDest&) = delete;
  cups_dest_t* get() const { return num_ > 0 ? dests_ : nullptr; }

 private:
  int num_ = 0;
  cups_dest_t* dests_ = nullptr;
};

bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// Sends `operation` (cancel, release) for job `job_id` and waits for the answer. The request
// names the job alone and is sent whole at once, without first asking the server whether to go
// on, so that a server that has stalled still acts on it when it goes on, also after the
// program has ended.
ipp_status_t job_request(http_t* http, ipp_op_t operation, int job_id) {
  ipp_t* const request = cups().ippNewRequest(operation);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  cups().httpClearFields(http);
  cups().httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups().httpSetLength(http, cups().ippLength(request));
  ipp_state_t state = IPP_STATE_ERROR;
  if (cups().httpPost(http, "/jobs/") == 0) {
    do {
      state = cups().ippWrite(http, request);
    } while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
  }
  cups().ippDelete(request);
  if (state != IPP_STATE_DATA) return IPP_STATUS_ERROR_INTERNAL;
  ipp_t* const response = cups().cupsGetResponse(http, "/jobs/");
  const ipp_status_t status =
      response == nullptr ? IPP_STATUS_ERROR_INTERNAL : cups().ippGetStatusCode(response);
  cups().ippDelete(response);
  return status;
}

// Cancels job `job_id` over a new connection, waiting at most `limit` and acting on no signal:
// it runs on the way out of a job.
void cancel_job(const std::string& server, int job_id, milliseconds limit = kCancelLimit) {
  std::unique_ptr<Connection> connection = Connection::open(server, limit, false);
  if (connection != nullptr) job_request(connection->call(), IPP_OP_CANCEL_JOB, job_id);
}

// The document's writes go to the library in pieces of at most one of its buffers, so that the
// watch's limit is the time that a piece made no progress.
constexpr std::size_t kPiece = 2048;

class CupsJob : public PrintJob {
 public:
  CupsJob(std::unique_ptr<Connection> connection, const std::string& server, milliseconds limit,
          std::unique_ptr<OwnedDest> dest, Info info, int job_id)
      : connection_(std::move(connection)),
        server_(server),
        limit_(limit),
        dest_(std::move(dest)),
        info_(std::move(info)),
        job_id_(job_id) {}
  // A job dropped unfinished is cancelled, so that it does not wait in the queue for a
  // document that never comes.
  ~CupsJob() override { cancel(); }
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  // Starts the document; false, with the reason in `result`, when that does not go through.
  // A signal that stopped it ends the run, and the job is then cancelled as it is dropped.
  bool start_document(const std::string& title, DocumentFormat format, QueueResult* result) {
    const char* const mime = format == DocumentFormat::kRaw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
    const http_status_t status =
        cups().cupsStartDestDocument(connection_->call(), dest_->get(), info_.get(), job_id_,
                                     title.c_str(), mime, 0, nullptr, 1);
    if (connection_->watch().stopped()) {
      connection_->watch().rethrow_signal();
      *result = QueueResult::kNoServer;
      return false;
    }
    *result = status == HTTP_STATUS_CONTINUE ? QueueResult::kDone : QueueResult::kRefused;
    return status == HTTP_STATUS_CONTINUE;
  }

  QueueResult write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (connection_ == nullptr) return QueueResult::kWriteFailed;
      const std::string_view piece = bytes.substr(0, kPiece);
      const http_status_t status =
          cups().cupsWriteRequestData(connection_->call(), piece.data(), piece.size());
      if (status != HTTP_STATUS_CONTINUE || !connection_->call_went_through()) return cut();
      bytes.remove_prefix(piece.size());
    }
    return QueueResult::kDone;
  }

  QueueResult finish() override {
    // A job that a signal cut off was cancelled then: there is nothing left to finish.
    if (connection_ == nullptr) {
      return ended_by_signal_ ? QueueResult::kDone : QueueResult::kWriteFailed;
    }
    ipp_status_t status =
        cups().cupsFinishDestDocument(connection_->call(), dest_->get(), info_.get());
    if (!connection_->call_went_through()) return cut();
    if (!failed(status)) status = job_request(connection_->call(), IPP_OP_RELEASE_JOB, job_id_);
    if (!connection_->call_went_through()) return cut();
    connection_.reset();
    if (failed(status)) {
      cancel();
      return QueueResult::kWriteFailed;
    }
    job_id_ = 0;
    return QueueResult::kDone;
  }

 private:
  // A call that did not go through: the job is cancelled before its connection is closed, so
  // that the server, when it reads on, never takes the cut document for a whole one. The run
  // then ends by the signal that stopped the call, if one did.
  QueueResult cut() {
    const std::unique_ptr<Connection> connection = std::move(connection_);
    const Watch& watch = connection->watch();
    cancel(watch.signal_came() ? kCancelLimit : limit_);
    connection->close();
    if (watch.signal_came()) {
      ended_by_signal_ = true;
      watch.rethrow_signal();
    }
    return watch.expired() ? QueueResult::kNoProgress : QueueResult::kWriteFailed;
  }

  void cancel(milliseconds limit = kCancelLimit) {
    if (job_id_ == 0) return;
    cancel_job(server_, job_id_, limit);
    connection_.reset();  // mid-document: this connection can carry nothing else
    job_id_ = 0;
  }

  std::unique_ptr<Connection> connection_;  // until the job is finished or cut
  std::string server_;
  milliseconds limit_;
  std::unique_ptr<OwnedDest> dest_;
  Info info_;
  int job_id_;  // 0 once finished or cancelled
  bool ended_by_signal_ = false;
};

// The destinations in the order of the printers: the server's queues and classes and the
// user's default instance. Printers found on the network that have no queue are left out,
// and so are the instances that are not the default.
std::vector<std::string> destination_names(const cups_dest_t* dests, int count) {
  std::vector<Destination> list;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& d = dests[i];
    if (d.instance != nullptr && !d.is_default) continue;
    const char* type = cups().cupsGetOption("printer-type", d.num_options, d.options);
    if (type != nullptr && (std::strtoul(type, nullptr, 0) & CUPS_PRINTER_DISCOVERED) != 0) {
      continue;
    }
    std::string name = d.name;
    if (d.instance != nullptr) name.append("/").append(d.instance);
    list.push_back(Destination{std::move(name), d.is_default != 0});
  }
  return printer_order(std::move(list));
}

// The options of a job: the destination's own; held until its document is whole, so that the
// server never prints one that was cut off (the job is cancelled then); and for text the
// characters and lines per inch.
class JobOptions {
 public:
  JobOptions(const cups_dest_t& dest, DocumentFormat format) {
    for (int i = 0; i < dest.num_options; ++i) {
      num_ = cups().cupsAddOption(dest.options[i].name, dest.options[i].value, num_, &options_);
    }
    num_ = cups().cupsAddOption("job-hold-until", "indefinite", num_, &options_);
    if (format == DocumentFormat::kText) {
      num_ = cups().cupsAddOption("cpi", kTextCharactersPerInch, num_, &options_);
      num_ = cups().cupsAddOption("lpi", kTextLinesPerInch, num_, &options_);
    }
  }
  ~JobOptions() { cups().cupsFreeOptions(num_, options_); }
  JobOptions(const JobOptions&) = delete;
  JobOptions& operator=(const JobOptions&) = delete;
  int count() const { return num_; }
  cups_option_t* get() const { return options_; }

 private:
  int num_ = 0;
  cups_option_t* options_ = nullptr;
};

class CupsPrintQueues : public PrintQueues {
 public:
  CupsPrintQueues(std::string server, milliseconds limit)
      : server_(std::move(server)), limit_(limit) {}

  std::unique_ptr<PrintJob> start_job(int index, const std::string& title, DocumentFormat format,
                                      QueueResult* result) override {
    *result = QueueResult::kNoServer;
    if (load_cups() == nullptr) return nullptr;
    std::unique_ptr<Connection> connection = Connection::open(server_, limit_, true);
    if (connection == nullptr) return nullptr;

    std::unique_ptr<OwnedDest> dest = find_destination(*connection, index, result);
    if (dest == nullptr) return nullptr;

    Info info(cups().cupsCopyDestInfo(connection->call(), dest->get()));
    if (!reached(*connection, result)) return nullptr;
    *result = QueueResult::kRefused;
    if (info == nullptr) return nullptr;
    int job_id = 0;
    cups_dest_t* const d = dest->get();
    const JobOptions options(*d, format);
    const ipp_status_t created = cups().cupsCreateDestJob(
        connection->call(), d, info.get(), &job_id, title.c_str(), options.count(), options.get());
    if (job_id != 0 && (!connection->call_went_through() || failed(created))) {
      cancel_job(server_, job_id);  // created, but its answer did not come whole
    }
    if (!reached(*connection, result)) return nullptr;
    *result = QueueResult::kRefused;
    if (failed(created)) return nullptr;

    // From here the job cancels itself if it goes no further.
    auto job = std::make_unique<CupsJob>(std::move(connection), server_, limit_, std::move(dest),
                                         std::move(info), job_id);
    if (!job->start_document(title, format, result)) return nullptr;
    *result = QueueResult::kDone;
    return job;
  }

 private:
  // Whether the last call on the way to the job went through; else the run ends by the signal
  // that stopped it, or the server is taken as not there.
  static bool reached(const Connection& connection, QueueResult* result) {
    if (!connection.watch().stopped()) return true;
    connection.watch().rethrow_signal();
    *result = QueueResult::kNoServer;
    return false;
  }

  // The destination of printer `index`, or nullptr with the reason in `result`.
  static std::unique_ptr<OwnedDest> find_destination(Connection& connection, int index,
                                                     QueueResult* result) {
    cups_dest_t* dests = nullptr;
    const int count = cups().cupsGetDests2(connection.call(), &dests);
    if (!reached(connection, result)) {
      cups().cupsFreeDests(count, dests);
      return nullptr;
    }
    if (count == 0) {
      const ipp_status_t status = cups().cupsLastError();
      *result = status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND
                    ? QueueResult::kNoDestination
                    : QueueResult::kNoServer;
      return nullptr;
    }
    const std::vector<std::string> names = destination_names(dests, count);
    std::unique_ptr<OwnedDest> dest;
    if (index >= 0 && static_cast<std::size_t>(index) < names.size()) {
      const std::string& full = names[static_cast<std::size_t>(index)];
      const std::size_t slash = full.find('/');
      const std::string name = full.substr(0, slash);
      const std::string instance = slash == std::string::npos ? "" : full.substr(slash + 1);
      cups_dest_t* found = cups().cupsGetDest(
          name.c_str(), instance.empty() ? nullptr : instance.c_str(), count, dests);
      if (found != nullptr) dest = std::make_unique<OwnedDest>(found);
    }
    cups().cupsFreeDests(count, dests);
    if (dest == nullptr || dest->get() == nullptr) {
      *result = QueueResult::kNoDestination;
      return nullptr;
    }
    return dest;
  }

  std::string server_;
  milliseconds limit_;
};

}  // namespace

std::unique_ptr<PrintQueues> make_print_server_queues(const std::string& server,
                                                      milliseconds limit) {
  return std::make_unique<CupsPrintQueues>(server, limit);
}

}  // namespace vx
