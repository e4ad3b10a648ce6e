// What the tests of print jobs share: print queues that record their jobs and fail where the
// test says, printers without a device node, and a fixture whose file table has both.
#ifndef VELDORAX_TESTING_PRINT_JOB_FIXTURE_H_
#define VELDORAX_TESTING_PRINT_JOB_FIXTURE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/host/print_queues.h"
#include "console_layer/host/printer_port.h"
#include "testing/file_test_fixture.h"

namespace vx {

// Print queues that record their jobs, and fail where the test says.
struct RecordedJob {
  int index = -1;
  std::string title;
  DocumentFormat format = DocumentFormat::kText;
  std::string bytes;
  bool finished = false;
  bool abandoned = false;
};

class RecordingPrintQueues : public PrintQueues {
 public:
  std::unique_ptr<PrintJob> start_job(int index, const std::string& title, DocumentFormat format,
                                      QueueResult* result) override {
    ++starts;
    *result = start_result;
    if (start_result != QueueResult::kDone) return nullptr;
    jobs.push_back(RecordedJob{index, title, format, "", false, false});
    return std::make_unique<Job>(*this, jobs.size() - 1);
  }

  QueueResult start_result = QueueResult::kDone;
  std::size_t write_room = std::string::npos;             // bytes taken before writes fail
  QueueResult write_failure = QueueResult::kWriteFailed;  // how they fail
  QueueResult finish_result = QueueResult::kDone;
  int starts = 0;
  std::vector<RecordedJob> jobs;

 private:
  class Job : public PrintJob {
   public:
    Job(RecordingPrintQueues& queues, std::size_t n) : queues_(queues), n_(n) {}
    ~Job() override {
      if (!queues_.jobs[n_].finished) queues_.jobs[n_].abandoned = true;
    }
    QueueResult write(std::string_view bytes) override {
      if (bytes.size() > queues_.write_room) return queues_.write_failure;
      if (queues_.write_room != std::string::npos) queues_.write_room -= bytes.size();
      queues_.jobs[n_].bytes.append(bytes);
      return QueueResult::kDone;
    }
    QueueResult finish() override {
      queues_.jobs[n_].finished = queues_.finish_result == QueueResult::kDone;
      return queues_.finish_result;
    }

   private:
    RecordingPrintQueues& queues_;
    std::size_t n_;
  };
};

// Printers without a device node: the print server stands in for each.
class NoDevices : public Printers {
 public:
  std::unique_ptr<PrinterPort> open(int) override { return nullptr; }
  bool has_device(int) override { return false; }
};

class PrintJobTest : public FileLayerTest {
 protected:
  FileTable& queue_table() {
    if (!table_) table_ = std::make_unique<FileTable>(real_, no_devices_, &queues_);
    return *table_;
  }
  void line(int file_number, const std::string& text) {
    OutputChannel& channel = queue_table().output_channel(file_number);
    put_line(channel, Text(text));
    channel.end_statement();
  }

  NoDevices no_devices_;
  RecordingPrintQueues queues_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_PRINT_JOB_FIXTURE_H_
