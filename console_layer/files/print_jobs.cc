/*
 * Builds job text from printer bytes, carrying a possibly final form feed in held_ between calls,
 * and maps queue results to failure numbers.
 */
#include "console_layer/files/print_jobs.h"

#include "console_layer/failure.h"
#include "console_layer/text/cp437.h"

namespace vx {

void JobText::convert(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\f') {
      out.append(held_);  // an earlier form feed did not end the job
      // held_ is either empty or starts with its only form feed: "\f\r\n\f" sends "\f\r\n" and
      // keeps "\f".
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

int failure_for_queue_result(QueueResult result) {
  switch (result) {
    case QueueResult::kNoServer:
    case QueueResult::kNoDestination:
      return failure::kDeviceUnavailable;
    case QueueResult::kNoProgress:
      return failure::kDeviceTimeout;
    // kDone would land here too, so callers must test for success first.
    default:
      return failure::kDeviceIoError;
  }
}

}  // namespace vx
