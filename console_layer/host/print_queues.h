// The print server's destinations as the file layer reaches them: printer 1, 2 or 3 is the
// default destination, then the others in name order, and a job on one of them takes the
// bytes of one document as they are written and is finished at the end. The real table talks
// to the system's print server through its client library; a build without that library has
// no table, and tests hand the layer a fake or a private server.
//
// No call waits on the server for ever: one that gets no answer, or makes no progress, for the
// limit gives up, and a signal that comes meanwhile is acted on through the signal hook, which
// may end the run by throwing out of the call. A job that a failed or given-up write, or such a
// signal, cut off is cancelled on the server, never finished with a hole in it. A server that
// wants a password refuses the job: none is given, and nothing is asked on the terminal.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_PRINT_QUEUES_H_
#define VELDORAX_CONSOLE_LAYER_HOST_PRINT_QUEUES_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

enum class QueueResult {
  kDone,
  kNoServer,       // no print server answers
  kNoDestination,  // the server has no destination for that printer
  kRefused,        // the destination does not take the job
  kWriteFailed,    // the bytes or the end of the job did not reach the server
  kNoProgress,     // the server took none of the job's bytes for the limit
};

// What the job's document is: plain text in UTF-8, or bytes for the printer as they stand.
enum class DocumentFormat { kText, kRaw };

class PrintJob {
 public:
  // A job that is destroyed unfinished is abandoned: the server does not print it.
  virtual ~PrintJob() = default;
  // Hands bytes to the job. After a result other than kDone the job is cancelled, and takes
  // nothing more.
  virtual QueueResult write(std::string_view bytes) = 0;
  // Ends the document, and so the job; call once, last. kDone also for a job that a signal
  // cut off (it was cancelled then).
  virtual QueueResult finish() = 0;
};

class PrintQueues {
 public:
  virtual ~PrintQueues() = default;
  // Starts a job titled `title` on the destination of printer `index` (0, 1 or 2): the job,
  // or nullptr and the reason in `result`.
  virtual std::unique_ptr<PrintJob> start_job(int index, const std::string& title,
                                              DocumentFormat format, QueueResult* result) = 0;
};

struct Destination {
  std::string name;
  bool is_default = false;
};

// The names in the order of the printers: the default first, then the others in name order
// (letters compared without case, then as bytes). With no default, the order of the names.
std::vector<std::string> printer_order(std::vector<Destination> destinations);

// The time that a print server may take to answer, or to take the next bytes of a job.
inline constexpr std::chrono::milliseconds kPrintServerLimit{30000};

// The system's print server, reached through its client library with the library's own
// settings; `server` (a socket path or host[:port]) names another one, and `limit` shortens
// the waits, for tests. nullptr where the program is built without the library.
std::unique_ptr<PrintQueues> make_print_server_queues(
    const std::string& server = {}, std::chrono::milliseconds limit = kPrintServerLimit);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_PRINT_QUEUES_H_
