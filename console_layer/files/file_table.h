// The table of open files of the host: file numbers 1 to 255, each attached to at most one
// disk file or device, opened by the checks and in the order the layer defines (name, file
// number, direction, the duplicate full name of an output file), read a line at a time and
// written through the output channels of file_channels.h. It works on a file-system view and
// a printer table and the print server's queues, so tests hand it fakes. A printer is its
// device where it has one, else the print server's destination for it. main.cc makes the
// table of the real host: the host's file system, the printers at their device paths and the
// system's print server.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_FILE_TABLE_H_
#define VELDORAX_CONSOLE_LAYER_FILES_FILE_TABLE_H_

#include <array>
#include <memory>
#include <optional>

#include "console_layer/face/layer.h"
#include "console_layer/files/file_channels.h"
#include "console_layer/files/host_drive.h"
#include "console_layer/files/named_devices.h"
#include "console_layer/host/file_system.h"
#include "console_layer/host/print_queues.h"
#include "console_layer/host/printer_port.h"

namespace vx {

class FileTable : public OpenFiles {
 public:
  static constexpr int kMaxFileNumber = 255;

  // Works on the given file system, printers and print queues (none when nullptr), which
  // must outlive the table.
  FileTable(FileSystem& file_system, Printers& printers, PrintQueues* queues = nullptr);
  ~FileTable() override;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  void open_for_input(const Text& name, int file_number) override;
  void open_for_output(const Text& name, int file_number) override;
  bool at_end(int file_number) override;
  TextView read_line(int file_number) override;
  void list_directory(const Text& pattern) override;
  OutputChannel& output_channel(int file_number) override;
  void close_all() override;

  // The DOS form of a name given on the command line (host_paths.h), to be answered at its
  // prompt as if typed.
  std::string given_name(std::string_view name);
  // The name `-` given on the command line: opened for input it reads standard input as a
  // FIFO is read (`log`); opened for output it writes standard output as a disk file is
  // written, where the rule that a report may not be standard output does not apply
  // (`report`).
  void use_standard_streams(bool log, bool report);

 private:
  struct Record;
  // The record of an open file number, or nullptr; a record whose channel failed is freed.
  Record* find(int file_number);
  // The device a name names, or else its full name in `full`: 52 for an empty name, the
  // failures of the name rules, and 64 for a wildcard, which only a listing may hold.
  std::optional<DeviceName> checked_name(const Text& name, FullName& full);
  // The checks of a file number about to be opened (52, 55).
  void check_free(int file_number);
  // Whether a file about to be written is already open here under another name (a link, or
  // the same FIFO), or is the program's standard output or error: writing it would destroy
  // or mix into what is open.
  bool already_open(const FileIdentity& identity);
  void attach(int file_number, std::unique_ptr<Record> record);
  // The steps of open_for_output. The channel of an output device: 54 for the keyboard, 68
  // for a device that cannot be written, and the failures of opening a printer.
  std::unique_ptr<FileChannel> open_output_device(const DeviceName& device);
  // 55 when a disk file of that full name is open here already.
  void check_not_open_on_disk(const FullName& full);
  // The disk file created, or cut to nothing, as the record's channel: 75 for a folder, the
  // failures of the host's open, and refused (closed again) by refusal_of_output.
  void open_disk_output(const FullName& full, Record& record);
  // The failure that refuses an output file just opened, or 0: its kind not found, a folder
  // (75), or a file open already (55, see already_open).
  int refusal_of_output(int handle, FileKind& kind, FileIdentity& identity);
  // The kind and identity of a handle just opened; when they cannot be told, or the handle is
  // a folder and `folder_refused`, the handle is closed and the failure raised.
  FileKind kind_of_opened(int handle, HostOperation operation, FileIdentity& identity,
                          bool folder_refused);
  // Standard input as the input file, or standard output as the output file, of a number.
  void open_standard_input(int file_number);
  void open_standard_output(int file_number);
  // The channel of printer `index`: its device, or else a print-server job.
  std::unique_ptr<FileChannel> open_printer(int index, bool binary);

  FileSystem& file_system_;
  Printers& printers_;
  PrintQueues* queues_;
  HostDrive drive_;
  bool log_from_standard_input_ = false;
  bool report_to_standard_output_ = false;
  std::array<PrinterState, 3> printer_states_{};
  std::array<std::unique_ptr<Record>, kMaxFileNumber + 1> records_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_FILE_TABLE_H_
