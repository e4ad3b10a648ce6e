// The print server's destinations and jobs through its client library (libcups), over the
// watched connections of cups_connection.h. A job whose document was cut is cancelled over a
// new connection, never finished with a hole in it. Jobs are created held and released once
// their document is whole, so that a server which stalled does not print a cut one when it
// goes on.
#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_layer/host/cups_connection.h"
#include "console_layer/host/print_queues.h"

namespace vx {
namespace {

using namespace cups_client;  // the library's calls and the connection's pieces

// The text job's characters and lines per inch: 80 columns and their lines in the proportions
// of the screen fit Letter and A4 alike, within the margins of either.
constexpr const char* kTextCharactersPerInch = "12";
constexpr const char* kTextLinesPerInch = "7.2";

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
