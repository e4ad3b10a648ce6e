// The print server through its client library (libcups). One connection per job: the list of
// destinations, the job's creation and its document all go over it, and it is closed when the
// job ends. A connection that takes nothing for 30 seconds fails the write in progress. A job
// dropped unfinished is cancelled over a new connection, so that it does not wait in the queue
// for a document that never comes.
#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_layer/host/print_queues.h"

namespace vx {
namespace {

constexpr int kConnectMilliseconds = 30000;
constexpr int kCancelConnectMilliseconds = 5000;
constexpr double kStallSeconds = 30.0;

// Asked when the server has taken nothing for kStallSeconds: give up.
int stop_waiting(http_t*, void*) { return 0; }

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// A connection to the server (`server`, or the one of the library's settings when empty).
Connection connect_to(const std::string& server, int milliseconds) {
  Connection http(httpConnect2(server.empty() ? cupsServer() : server.c_str(), ippPort(), nullptr,
                               AF_UNSPEC, cupsEncryption(), 1, milliseconds, nullptr));
  if (http != nullptr) httpSetTimeout(http.get(), kStallSeconds, stop_waiting, nullptr);
  return http;
}

struct InfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using Info = std::unique_ptr<cups_dinfo_t, InfoFree>;

// A destination copied out of the list, which is freed before the job starts.
class OwnedDest {
 public:
  explicit OwnedDest(cups_dest_t* dest) { num_ = cupsCopyDest(dest, 0, &dests_); }
  ~OwnedDest() { cupsFreeDests(num_, dests_); }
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
      cupsCancelDestJob(http.get(), dest_->get(), job_id_);
    }
  }
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  QueueResult write(std::string_view bytes) override {
    if (bytes.empty()) return QueueResult::kDone;
    const http_status_t status = cupsWriteRequestData(http_.get(), bytes.data(), bytes.size());
    return status == HTTP_STATUS_CONTINUE ? QueueResult::kDone : QueueResult::kWriteFailed;
  }

  QueueResult finish() override {
    const ipp_status_t status = cupsFinishDestDocument(http_.get(), dest_->get(), info_.get());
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
    const char* type = cupsGetOption("printer-type", d.num_options, d.options);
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
    Connection http = connect_to(server_, kConnectMilliseconds);
    if (http == nullptr) return nullptr;

    std::unique_ptr<OwnedDest> dest = find_destination(http.get(), index, result);
    if (dest == nullptr) return nullptr;

    *result = QueueResult::kRefused;
    Info info(cupsCopyDestInfo(http.get(), dest->get()));
    if (info == nullptr) return nullptr;
    int job_id = 0;
    cups_dest_t* const d = dest->get();
    if (failed(cupsCreateDestJob(http.get(), d, info.get(), &job_id, title.c_str(), d->num_options,
                                 d->options))) {
      return nullptr;
    }
    const char* const mime = format == DocumentFormat::kRaw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
    if (cupsStartDestDocument(http.get(), d, info.get(), job_id, title.c_str(), mime, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE) {
      cupsCancelDestJob(http.get(), d, job_id);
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
    const int count = cupsGetDests2(http, &dests);
    if (count == 0) {
      const ipp_status_t status = cupsLastError();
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
      cups_dest_t* found =
          cupsGetDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), count, dests);
      if (found != nullptr) dest = std::make_unique<OwnedDest>(found);
    }
    cupsFreeDests(count, dests);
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
