/*
 * Carries a printer's bytes to a print-server job, converted by PrintJobText unless the job is
 * binary. start raises its failure, while write and finish return theirs as numbers. The job
 * pointer is also the state: once it is null, write fails and finish returns 0, so a failed write
 * is not reported again at close.
 */
#include "console_layer/files/print_server_job.h"

#include "console_layer/failure/failure.h"
#include "console_layer/text/cp437.h"

namespace vx {

void PrintJobText::convert(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\f') {
      out.append(held_);  // an earlier form feed did not end the job
      held_.assign(1, '\f');
    } else if (b == '\r' || b == '\n') {
      (held_.empty() ? out : held_).push_back(c);
    } else {
      out.append(held_);
      held_.clear();
      out.append(cp437_to_utf8(b));
    }
  }
}

int print_server_failure(QueueResult result) {
  switch (result) {
    case QueueResult::kNoServer:
    case QueueResult::kNoDestination:
      return failure::kDeviceUnavailable;
    case QueueResult::kNoProgress:
      return failure::kDeviceTimeout;
    // Also reached by kDone, so write and finish test for success before they call this.
    default:
      return failure::kDeviceIoError;
  }
}

std::unique_ptr<PrintServerJob> PrintServerJob::start(PrintQueues& queues, int index, bool binary) {
  const std::string title = "veldorax: LPT" + std::to_string(index + 1) + ":";
  QueueResult result = QueueResult::kDone;
  std::unique_ptr<PrintJob> job = queues.start_job(
      index, title, binary ? DocumentFormat::kRaw : DocumentFormat::kText, &result);
  if (job == nullptr) raise_failure(print_server_failure(result));
  return std::make_unique<PrintServerJob>(std::move(job), binary);
}

int PrintServerJob::write(std::string_view printer_bytes) {
  if (job_ == nullptr) return failure::kDeviceIoError;
  std::string text;
  if (!binary_) text_.convert(printer_bytes, text);
  const std::string_view out = binary_ ? printer_bytes : std::string_view(text);
  // A piece held back whole, such as a lone form feed, sends nothing and counts as success.
  if (out.empty()) return 0;
  const QueueResult result = job_->write(out);
  if (result == QueueResult::kDone) return 0;
  job_.reset();
  return print_server_failure(result);
}

// What text_ still holds is not sent here, which is how the closing form feed gets dropped.
int PrintServerJob::finish() {
  if (job_ == nullptr) return 0;
  const QueueResult result = job_->finish();
  job_.reset();
  return result == QueueResult::kDone ? 0 : print_server_failure(result);
}

}  // namespace vx
