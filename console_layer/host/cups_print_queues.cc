// The print server's destinations and jobs through its client library (libcups), over the
// watched connections of cups_connection.h. A job whose document was cut is cancelled over a
// new connection, never finished with a hole in it. Jobs are created held and released once
// their document is whole, so that a server which stalled does not print a cut one when it
// goes on.
#include <cups/cups.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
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

// Ends the run by what a signal hook threw, if it threw.
void rethrow_if(const std::exception_ptr& signal) {
  if (signal != nullptr) std::rethrow_exception(signal);
}

class CupsJob : public PrintJob {
 public:
  CupsJob(std::unique_ptr<Connection> connection, const std::string& server,
          std::unique_ptr<OwnedDest> dest, Info info, int job_id)
      : connection_(std::move(connection)),
        server_(server),
        dest_(std::move(dest)),
        info_(std::move(info)),
        job_id_(job_id) {}
  // A job dropped unfinished is cancelled, so that it does not wait in the queue for a
  // document that never comes. A signal that comes meanwhile ends the cancel's wait; the run
  // ends by it at its next look at the signals.
  ~CupsJob() override { (void)cancel(); }
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  // Starts the document; false, with the reason in `result`, when that does not go through
  // (the job is cancelled then). A signal that stopped it ends the run.
  bool start_document(const std::string& title, DocumentFormat format, QueueResult* result) {
    const char* const mime = format == DocumentFormat::kRaw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
    const http_status_t status =
        cups().cupsStartDestDocument(connection_->call(), dest_->get(), info_.get(), job_id_,
                                     title.c_str(), mime, 0, nullptr, 1);
    if (status == HTTP_STATUS_CONTINUE && !connection_->watch().stopped()) return true;
    *result = connection_->watch().stopped() ? QueueResult::kNoServer : QueueResult::kRefused;
    cut();
    return false;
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
    if (!failed(status)) {
      status = job_request(connection_->call(), IPP_OP_RELEASE_JOB, job_id_);
      if (!connection_->call_went_through()) return release_unanswered();
    }
    connection_.reset();
    if (failed(status)) {
      cut();  // the server refused the document's end or its release
      return QueueResult::kWriteFailed;
    }
    job_id_ = 0;
    return QueueResult::kDone;
  }

 private:
  // A call that did not go through: the job is cancelled before its connection is closed, so
  // that the server, when it reads on, never takes the cut document for a whole one. The run
  // then ends by the signal that stopped the call, or that came during the cancel, if one did.
  QueueResult cut() {
    const std::unique_ptr<Connection> connection = std::move(connection_);
    const bool expired = connection != nullptr && connection->watch().expired();
    std::exception_ptr signal = connection != nullptr ? connection->watch().signal() : nullptr;
    const std::exception_ptr during_cancel = cancel();
    if (connection != nullptr) connection->close();
    if (signal == nullptr) signal = during_cancel;
    if (signal != nullptr) {
      ended_by_signal_ = true;
      std::rethrow_exception(signal);
    }
    return expired ? QueueResult::kNoProgress : QueueResult::kWriteFailed;
  }

  // The release was sent whole and its answer did not come. The job's state tells what the
  // server did with it, for the short limit: printing or printed is success; still held, the
  // release was lost and the job is cancelled; otherwise (waiting, or no answer) it may still
  // print, and the run reports the time-out.
  QueueResult release_unanswered() {
    const std::unique_ptr<Connection> connection = std::move(connection_);
    const std::exception_ptr stopped_by = connection->watch().signal();
    connection->close();
    const int job_id = job_id_;
    job_id_ = 0;
    if (stopped_by != nullptr) {
      ended_by_signal_ = true;  // the job is whole: the server prints it once it reads on
      std::rethrow_exception(stopped_by);
    }
    std::exception_ptr caught;
    int state = 0;
    std::unique_ptr<Connection> asking = Connection::open(server_, kShortLimit, &caught);
    Watch waiting(kShortLimit);
    waiting.begin();
    while (asking != nullptr) {
      state = job_state(asking->call(), job_id);
      if (!asking->call_went_through()) {
        caught = asking->watch().signal();
        break;
      }
      if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_COMPLETED) {
        return QueueResult::kDone;
      }
      if (state != IPP_JSTATE_PENDING && state != IPP_JSTATE_HELD) break;
      ::poll(nullptr, 0, 50);
      if (!waiting.keep_waiting()) {
        caught = waiting.signal();
        break;
      }
    }
    asking.reset();
    if (caught != nullptr) ended_by_signal_ = true;
    rethrow_if(caught);
    if (state == IPP_JSTATE_HELD) {
      job_id_ = job_id;
      rethrow_if(cancel());
    }
    return QueueResult::kNoProgress;
  }

  // Cancels the job over a new connection, if it is still to be: what a signal hook threw
  // meanwhile, or nullptr.
  std::exception_ptr cancel() {
    if (job_id_ == 0) return nullptr;
    const int job_id = job_id_;
    job_id_ = 0;
    connection_.reset();  // mid-document: this connection can carry nothing else
    return cancel_job(server_, job_id);
  }

  std::unique_ptr<Connection> connection_;  // until the job is finished or cut
  std::string server_;
  std::unique_ptr<OwnedDest> dest_;
  Info info_;
  int job_id_;  // 0 once finished or cancelled
  bool ended_by_signal_ = false;
};

// The destination that the user chose as the default, as the client library reads it: LPDEST,
// else PRINTER unless it is "lp" (the name that many systems set for whichever printer there
// is); "" when neither names one.
std::string users_chosen_default() {
  const char* chosen = std::getenv("LPDEST");
  if (chosen == nullptr || *chosen == 0) {
    chosen = std::getenv("PRINTER");
    if (chosen != nullptr && std::strcmp(chosen, "lp") == 0) chosen = nullptr;
  }
  return chosen == nullptr ? "" : chosen;
}

// The destinations in the order of the printers: the server's queues and classes and the
// user's default instance. Printers found on the network that have no queue are left out,
// and so are the instances that are not the default. A default that the user chose and that
// names no destination is printer 1, as "" (the others keep their order after it).
std::vector<std::string> destination_names(const cups_dest_t* dests, int count) {
  const std::string chosen = users_chosen_default();
  const std::size_t slash = chosen.find('/');
  const std::string chosen_name = chosen.substr(0, slash);
  const bool chosen_missing =
      !chosen.empty() &&
      cups().cupsGetDest(chosen_name.c_str(),
                         slash == std::string::npos ? nullptr : chosen.c_str() + slash + 1, count,
                         const_cast<cups_dest_t*>(dests)) == nullptr;
  std::vector<Destination> list;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& d = dests[i];
    const bool is_default = d.is_default != 0 && !chosen_missing;
    if (d.instance != nullptr && !is_default) continue;
    const char* type = cups().cupsGetOption("printer-type", d.num_options, d.options);
    if (type != nullptr && (std::strtoul(type, nullptr, 0) & CUPS_PRINTER_DISCOVERED) != 0) {
      continue;
    }
    std::string name = d.name;
    if (d.instance != nullptr) name.append("/").append(d.instance);
    list.push_back(Destination{std::move(name), is_default});
  }
  std::vector<std::string> names = printer_order(std::move(list));
  if (chosen_missing) names.insert(names.begin(), "");
  return names;
}

// The user's held jobs titled `title` on `dest` that were created from `since` on: the job
// of a creation whose answer was lost, which has no document yet.
std::vector<int> held_jobs_titled(Connection& connection, const cups_dest_t& dest,
                                  const std::string& title, std::time_t since) {
  ipp_t* const request = cups().ippNewRequest(IPP_OP_GET_JOBS);
  const char* uri = cups().cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
  const std::string fallback = std::string("ipp://localhost/printers/") + dest.name;
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      uri != nullptr ? uri : fallback.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  cups().ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                      "not-completed");
  const char* const wanted[] = {"job-id", "job-name", "job-state", "time-at-creation"};
  cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4,
                       nullptr, wanted);
  ipp_t* const response = send_whole(connection.call(), request, "/");
  std::vector<int> found;
  if (response == nullptr || failed(cups().ippGetStatusCode(response))) {
    cups().ippDelete(response);
    return found;
  }
  // Each job is a group of attributes; a nameless one parts them.
  struct Job {
    int id = 0, state = 0;
    long created = 0;
    bool titled = false;
  } job;
  const auto take = [&] {
    if (job.id != 0 && job.titled && job.state == IPP_JSTATE_HELD && job.created >= since) {
      found.push_back(job.id);
    }
    job = Job{};
  };
  for (ipp_attribute_t* a = cups().ippFirstAttribute(response); a != nullptr;
       a = cups().ippNextAttribute(response)) {
    const char* const name = cups().ippGetName(a);
    if (name == nullptr || cups().ippGetGroupTag(a) != IPP_TAG_JOB) {
      take();
      continue;
    }
    const std::string_view n = name;
    if (n == "job-id") job.id = cups().ippGetInteger(a, 0);
    if (n == "job-state") job.state = cups().ippGetInteger(a, 0);
    if (n == "time-at-creation") job.created = cups().ippGetInteger(a, 0);
    if (n == "job-name") {
      const char* const value = cups().ippGetString(a, 0, nullptr);
      job.titled = value != nullptr && title == value;
    }
  }
  take();
  cups().ippDelete(response);
  return found;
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
    std::exception_ptr caught;
    std::unique_ptr<Connection> connection = Connection::open(server_, limit_, &caught);
    rethrow_if(caught);  // a signal that came meanwhile ends the run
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
    const std::time_t sent = std::time(nullptr);
    const ipp_status_t created = cups().cupsCreateDestJob(
        connection->call(), d, info.get(), &job_id, title.c_str(), options.count(), options.get());
    if (!connection->call_went_through()) {
      // The job may have been created, held, its answer lost: it is cancelled, by its number
      // where that came, else found among the user's held jobs of that title.
      const std::exception_ptr stopped_by = connection->watch().signal();
      connection.reset();
      const std::exception_ptr during =
          job_id != 0 ? cancel_job(server_, job_id) : cancel_held_jobs(*d, title, sent - 1);
      rethrow_if(stopped_by);
      rethrow_if(during);
      *result = QueueResult::kNoServer;
      return nullptr;
    }
    if (failed(created)) {
      if (job_id != 0) rethrow_if(cancel_job(server_, job_id));
      return nullptr;
    }

    // From here the job cancels itself if it goes no further.
    auto job = std::make_unique<CupsJob>(std::move(connection), server_, std::move(dest),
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

  // Cancels the held jobs titled `title` on `dest` created from `since` on, over a new
  // connection that waits the short limit: what a signal hook threw meanwhile, or nullptr.
  std::exception_ptr cancel_held_jobs(const cups_dest_t& dest, const std::string& title,
                                      std::time_t since) const {
    std::exception_ptr caught;
    std::unique_ptr<Connection> connection = Connection::open(server_, kShortLimit, &caught);
    if (connection == nullptr) return caught;
    const std::vector<int> jobs = held_jobs_titled(*connection, dest, title, since);
    if (connection->watch().signal_came()) return connection->watch().signal();
    for (const int job_id : jobs) {
      if (!connection->call_went_through()) break;
      job_request(connection->call(), IPP_OP_CANCEL_JOB, job_id);
    }
    return connection->watch().signal();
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
