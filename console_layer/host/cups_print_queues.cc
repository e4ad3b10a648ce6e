// The print server through its client library (libcups). One connection per job: the list of
// destinations, the job's creation and its document all go over it, and it is closed when the
// job ends. A connection that takes nothing for 30 seconds fails the write in progress. A job
// dropped unfinished is cancelled over a new connection, so that it does not wait in the queue
// for a document that never comes.
//
// The library is loaded when the first job starts, not linked: linked, it and the thirty
// libraries below it are loaded by every run, which cost about 8 ms and 5 MiB of memory at
// start, while most runs print nothing. Where it cannot be loaded there is no print server.
#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_layer/host/print_queues.h"

namespace vx {
namespace {

// The functions of the client library that the jobs use.
#define VX_CUPS_FUNCTIONS(X) \
  X(cupsCancelDestJob)       \
  X(cupsCopyDest)            \
  X(cupsCopyDestInfo)        \
  X(cupsCreateDestJob)       \
  X(cupsEncryption)          \
  X(cupsFinishDestDocument)  \
  X(cupsFreeDestInfo)        \
  X(cupsFreeDests)           \
  X(cupsGetDest)             \
  X(cupsGetDests2)           \
  X(cupsGetOption)           \
  X(cupsLastError)           \
  X(cupsServer)              \
  X(cupsStartDestDocument)   \
  X(cupsWriteRequestData)    \
  X(httpClose)               \
  X(httpConnect2)            \
  X(httpSetTimeout)          \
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

constexpr int kConnectMilliseconds = 30000;
constexpr int kCancelConnectMilliseconds = 5000;
constexpr double kStallSeconds = 30.0;

// Asked when the server has taken nothing for kStallSeconds: give up.
int stop_waiting(http_t*, void*) { return 0; }

struct HttpClose {
  void operator()(http_t* http) const { cups().httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// A connection to the server (`server`, or the one of the library's settings when empty).
Connection connect_to(const std::string& server, int milliseconds) {
  Connection http(cups().httpConnect2(server.empty() ? cups().cupsServer() : server.c_str(),
                                      cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(),
                                      1, milliseconds, nullptr));
  if (http != nullptr) cups().httpSetTimeout(http.get(), kStallSeconds, stop_waiting, nullptr);
  return http;
}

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

class CupsJob : public PrintJob {
 public:
  CupsJob(Connection http, const std::string& server, std::unique_ptr<OwnedDest> dest, Info info,
          int job_id)
      : http_(std::move(http)),
        server_(server),
        dest_(std::move(dest)),
        info_(std::move(info)),
        job_id_(job_id) {}
  ~CupsJob() override {
    if (http_ == nullptr) return;
    http_.reset();  // mid-document: this connection can carry nothing else
    if (Connection http = connect_to(server_, kCancelConnectMilliseconds); http != nullptr) {
      cups().cupsCancelDestJob(http.get(), dest_->get(), job_id_);
    }
  }
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  QueueResult write(std::string_view bytes) override {
    if (bytes.empty()) return QueueResult::kDone;
    const http_status_t status =
        cups().cupsWriteRequestData(http_.get(), bytes.data(), bytes.size());
    return status == HTTP_STATUS_CONTINUE ? QueueResult::kDone : QueueResult::kWriteFailed;
  }

  QueueResult finish() override {
    const ipp_status_t status =
        cups().cupsFinishDestDocument(http_.get(), dest_->get(), info_.get());
    http_.reset();
    return failed(status) ? QueueResult::kWriteFailed : QueueResult::kDone;
  }

 private:
  Connection http_;  // until the job is finished
  std::string server_;
  std::unique_ptr<OwnedDest> dest_;
  Info info_;
  int job_id_;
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

class CupsPrintQueues : public PrintQueues {
 public:
  explicit CupsPrintQueues(std::string server) : server_(std::move(server)) {}

  std::unique_ptr<PrintJob> start_job(int index, const std::string& title, DocumentFormat format,
                                      QueueResult* result) override {
    *result = QueueResult::kNoServer;
    if (load_cups() == nullptr) return nullptr;
    Connection http = connect_to(server_, kConnectMilliseconds);
    if (http == nullptr) return nullptr;

    std::unique_ptr<OwnedDest> dest = find_destination(http.get(), index, result);
    if (dest == nullptr) return nullptr;

    *result = QueueResult::kRefused;
    Info info(cups().cupsCopyDestInfo(http.get(), dest->get()));
    if (info == nullptr) return nullptr;
    int job_id = 0;
    cups_dest_t* const d = dest->get();
    if (failed(cups().cupsCreateDestJob(http.get(), d, info.get(), &job_id, title.c_str(),
                                        d->num_options, d->options))) {
      return nullptr;
    }
    const char* const mime = format == DocumentFormat::kRaw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
    if (cups().cupsStartDestDocument(http.get(), d, info.get(), job_id, title.c_str(), mime, 0,
                                     nullptr, 1) != HTTP_STATUS_CONTINUE) {
      cups().cupsCancelDestJob(http.get(), d, job_id);
      return nullptr;
    }
    *result = QueueResult::kDone;
    return std::make_unique<CupsJob>(std::move(http), server_, std::move(dest), std::move(info),
                                     job_id);
  }

 private:
  // The destination of printer `index`, or nullptr with the reason in `result`.
  static std::unique_ptr<OwnedDest> find_destination(http_t* http, int index, QueueResult* result) {
    cups_dest_t* dests = nullptr;
    const int count = cups().cupsGetDests2(http, &dests);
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
};

}  // namespace

std::unique_ptr<PrintQueues> make_print_server_queues(const std::string& server) {
  return std::make_unique<CupsPrintQueues>(server);
}

}  // namespace vx
