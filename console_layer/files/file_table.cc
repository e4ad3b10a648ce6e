/*
 * Gives file numbers 1 to 255 to disk files, named devices and the standard streams, and hands out
 * the reader or channel behind a number. An open builds its Record on the side and attaches it
 * last, so an open that raises leaves the number free. Later calls go through find(), which also
 * clears a record whose channel has failed. A reader may be kept between reads (keep_reader), so
 * it is dropped before its record is freed or replaced. The host's opens report errors as negative
 * errno values, which become failures here.
 */
#include "console_layer/files/file_table.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "console_layer/failure/failure.h"
#include "console_layer/files/directory_listing.h"
#include "console_layer/files/errno_failures.h"
#include "console_layer/files/host_paths.h"
#include "console_layer/files/input_file.h"
#include "console_layer/files/named_devices.h"
#include "console_layer/files/print_server_job.h"

namespace vx {

// An attached input record has a reader and no channel, an output record a channel and no reader.
// While an open is under way both can still be empty, which is why a record is attached only when
// complete.
struct FileTable::Record {
  bool input = false;
  Device device = Device::kDisk;
  std::string full_name;                 // disk files only, for the duplicate check
  std::optional<FileIdentity> identity;  // files, FIFOs and sockets (no device nodes)
  std::optional<InputFile> reader;       // input
  // Must stay declared before the channel: members are destroyed in reverse order, so the channel,
  // which writes through this view, goes first.
  std::unique_ptr<FileSystem> view;      // the file system as the channel sees it, if its own
  std::unique_ptr<FileChannel> channel;  // output

  // An input record has no channel and so does not count as failed; a read error leaves its number
  // attached.
  bool failed() const { return channel != nullptr && channel->failed(); }
};

namespace {

// Turns std::bad_alloc, from the allocation or from T's constructor, into the layer's own failure;
// another exception passes through unchanged. raise_failure must not return, since no value
// follows it.
template <typename T, typename... Args>
std::unique_ptr<T> make_or_fail(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfMemory);
  }
}

// The file system with cut() doing nothing: the view of standard output as the report, since
// what is there before the run (`>>`) is not the program's. It keeps reserves only where the
// report's channel stands at the start of an empty file that no other stream of the program
// writes: there the channel's offsets, counted from the start, are the file's.
class UncutFileSystem final : public FileSystem {
 public:
  UncutFileSystem(FileSystem& real, bool reserves) : real_(real), reserves_(reserves) {}
  int open_for_reading(const std::string& path) override { return real_.open_for_reading(path); }
  int open_for_writing(const std::string& path) override { return real_.open_for_writing(path); }
  long read(int handle, char* buffer, std::size_t size) override {
    return real_.read(handle, buffer, size);
  }
  long write(int handle, const char* bytes, std::size_t size) override {
    return real_.write(handle, bytes, size);
  }
  // Reports success without cutting, so the cut a disk channel makes before its first bytes leaves
  // the earlier contents in place.
  int cut(int) override { return 0; }
  int seek_to_end(int handle) override { return real_.seek_to_end(handle); }
  int reserve(int handle, std::int64_t offset, std::int64_t length) override {
    // Answers like a disk that cannot reserve, which sends the channel back to 512-byte writes.
    // give_back then answers 0, as there is nothing to return.
    return reserves_ ? real_.reserve(handle, offset, length) : -EOPNOTSUPP;
  }
  int give_back(int handle) override { return reserves_ ? real_.give_back(handle) : 0; }
  int close(int handle) override { return real_.close(handle); }
  int kind(int handle, FileKind* kind, FileIdentity* identity) override {
    return real_.kind(handle, kind, identity);
  }
  int list(const std::string& directory, std::vector<HostEntry>* entries) override {
    return real_.list(directory, entries);
  }
  int working_directory(std::string* path) override { return real_.working_directory(path); }
  std::int64_t free_bytes(const std::string& path) override { return real_.free_bytes(path); }

 private:
  FileSystem& real_;
  bool reserves_;
};

// The name that stands for a standard stream on the command line.
constexpr std::string_view kStandardStreamName = "-";

}  // namespace

FileTable::FileTable(FileSystem& file_system, Printers& printers, PrintQueues* queues)
    : file_system_(file_system), printers_(printers), queues_(queues), drive_(file_system) {}

FileTable::~FileTable() = default;

// The range is tested before indexing, so 0, -1 and 256 give nullptr. Freeing a failed record here
// is what makes its number usable again after a write failure. The pointer returned lasts only
// until the slot is reset or replaced.
FileTable::Record* FileTable::find(int file_number) {
  if (file_number < 1 || file_number > kMaxFileNumber) return nullptr;
  auto& slot = records_[static_cast<std::size_t>(file_number)];
  if (slot != nullptr && slot->failed()) {
    if (kept_reader(file_number) != nullptr) drop_kept_reader();
    slot.reset();
  }
  return slot.get();
}

void FileTable::check_free(int file_number) {
  if (file_number < 1 || file_number > kMaxFileNumber) {
    raise_failure(failure::kBadFileNameOrNumber);
  }
  if (find(file_number) != nullptr) raise_failure(failure::kFileAlreadyOpen);
}

// Expects a number that has passed check_free, as the index is not tested again.
void FileTable::attach(int file_number, std::unique_ptr<Record> record) {
  if (kept_reader(file_number) != nullptr) drop_kept_reader();
  records_[static_cast<std::size_t>(file_number)] = std::move(record);
}

// A device returns with `full` left untouched, so callers may use `full` only when no device comes
// back. Callers run this before check_free, so a wildcard on number 0 is reported as a bad name,
// not a bad number.
std::optional<DeviceName> FileTable::checked_name(const Text& name, FullName& full) {
  if (name.empty()) raise_failure(failure::kBadFileNameOrNumber);
  std::optional<DeviceName> device = device_name(name.view());
  if (!device) {
    full = drive_.full_name(name.view());
    if (full.has_wildcard) raise_failure(failure::kBadFileName);
  }
  return device;
}

// Compares identities, not names, so a hard link to an open log is caught although its full name
// differs. A record without an identity, such as a printer's, compares unequal to every file.
bool FileTable::already_open(const FileIdentity& identity) {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    const Record* other = find(n);
    if (other != nullptr && other->identity == identity) return true;
  }
  // This also covers standard output opened as the report, whose record stores no identity. A
  // stream whose identity cannot be told is passed over.
  for (const int stream : {1, 2}) {
    FileIdentity standard;
    if (file_system_.standard_stream(stream, &standard) == 0 && standard == identity) return true;
  }
  return false;
}

std::string FileTable::given_name(std::string_view name) {
  return dos_form_of_host_path(drive_, file_system_, name);
}

void FileTable::use_standard_streams(bool log, bool report) {
  log_from_standard_input_ = log;
  report_to_standard_output_ = report;
}

void FileTable::open_standard_input(int file_number) {
  check_free(file_number);
  auto record = make_or_fail<Record>();
  record->input = true;
  const int handle = file_system_.open_standard_stream(0);
  if (handle < 0) raise_errno_failure(HostOperation::kOpenInput, -handle);
  FileIdentity identity;
  kind_of_opened(handle, HostOperation::kOpenInput, identity, true);  // a folder is refused
  // Read as a FIFO: 512 bytes at a time, and no 0x1A end.
  record->reader.emplace(file_system_, handle, false);
  // A device node is left without an identity, so a terminal being read does not count as a file
  // that is already open.
  if (!identity.device_node) record->identity = identity;
  attach(file_number, std::move(record));
}

void FileTable::open_standard_output(int file_number) {
  check_free(file_number);
  auto record = make_or_fail<Record>();
  const int handle = file_system_.open_standard_stream(1);
  if (handle < 0) raise_errno_failure(HostOperation::kOpenOutput, -handle);
  FileIdentity identity;
  const FileKind kind = kind_of_opened(handle, HostOperation::kOpenOutput, identity, false);
  // A regular file takes the disk file's writes and their failures (a full disk is 61); a
  // pipe or a terminal a character device's, each statement written as it ends. A file
  // standard error also writes is written 512 bytes at a time.
  const bool regular = kind == FileKind::kRegular;
  if (regular) {
    FileIdentity error_stream;
    const bool shared =
        file_system_.standard_stream(2, &error_stream) == 0 && error_stream == identity;
    // Only the answer 1 allows a reserve; 0 and an error both rule it out. With `> 2>&1` shared is
    // true, so the handle is not even asked.
    const bool reserves = !shared && file_system_.empty_at_start(handle) == 1;
    record->view = make_or_fail<UncutFileSystem>(file_system_, reserves);
  }
  // The view is stored in the record before the channel is built on it, because the channel goes
  // on writing through it. A pipe or terminal has no view and takes file_system_ itself.
  record->channel =
      make_or_fail<DiskFileChannel>(regular ? *record->view : file_system_, handle, !regular);
  attach(file_number, std::move(record));
}

// `-` is special only after use_standard_streams; otherwise it goes through the ordinary name
// rules. Then the order is name, number, and last the device or the disk, and it decides which
// failure is reported when several apply.
void FileTable::open_for_input(const Text& name, int file_number) {
  if (log_from_standard_input_ && name.view() == kStandardStreamName) {
    open_standard_input(file_number);
    return;
  }
  FullName full;
  const std::optional<DeviceName> device = checked_name(name, full);
  check_free(file_number);
  auto record = make_or_fail<Record>();
  record->input = true;
  if (device) {
    record->device = device->device;
    switch (device->device) {
      case Device::kKeyboard:
        record->reader.emplace(InputFile::keyboard());
        attach(file_number, std::move(record));
        return;
      case Device::kCom1:
      case Device::kCom2:
      case Device::kPipe:
        raise_failure(failure::kDeviceUnavailable);
      // The screen, the console and the printers exist but are not input, so naming one is a mode
      // failure, while a COM port or the pipe counts as unavailable.
      default:
        raise_failure(failure::kBadFileMode);
    }
  }
  const ResolvedName resolved = drive_.resolve(full, HostOperation::kOpenInput);
  if (!resolved.exists) raise_failure(failure::kFileNotFound);
  if (resolved.is_directory) raise_failure(failure::kPathFileAccessError);
  const int handle = file_system_.open_for_reading(resolved.host_path);
  if (handle < 0) raise_errno_failure(HostOperation::kOpenInput, -handle);
  FileIdentity identity;
  const FileKind kind = kind_of_opened(handle, HostOperation::kOpenInput, identity, true);
  // Only a regular file is read as disk data, where 0x1A ends the text. A FIFO or character device
  // reached by its path is read as standard input is.
  const bool disk = kind == FileKind::kRegular;
  record->reader.emplace(file_system_, handle, disk);
  record->full_name = full.text;
  if (!identity.device_node) record->identity = identity;
  attach(file_number, std::move(record));
}

void FileTable::open_for_output(const Text& name, int file_number) {
  if (report_to_standard_output_ && name.view() == kStandardStreamName) {
    open_standard_output(file_number);
    return;
  }
  FullName full;
  const std::optional<DeviceName> device = checked_name(name, full);
  check_free(file_number);
  auto record = make_or_fail<Record>();
  if (device) {
    record->device = device->device;
    record->channel = open_output_device(*device);
  } else {
    // The full names are compared before the host opens anything. With calls.log open on 1,
    // CALLS.LOG is refused here; a link under another name passes and is found by its identity
    // after the open.
    check_not_open_on_disk(full);
    open_disk_output(full, *record);
  }
  attach(file_number, std::move(record));
}

std::unique_ptr<FileChannel> FileTable::open_output_device(const DeviceName& device) {
  switch (device.device) {
    case Device::kKeyboard:
      raise_failure(failure::kBadFileMode);
    case Device::kScreen:
      return make_or_fail<ScreenDeviceChannel>(console_services().screen_channel());
    case Device::kConsole:
      return make_or_fail<ConsoleDeviceChannel>();
    case Device::kPrinter1:
    case Device::kPrinter2:
    case Device::kPrinter3:
      return open_printer(printer_index(device.device), printer_binary(device.option));
    default:
      raise_failure(failure::kDeviceUnavailable);
  }
}

void FileTable::check_not_open_on_disk(const FullName& full) {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    const Record* other = find(n);
    if (other != nullptr && other->device == Device::kDisk && other->full_name == full.text) {
      raise_failure(failure::kFileAlreadyOpen);
    }
  }
}

void FileTable::open_disk_output(const FullName& full, Record& record) {
  const ResolvedName resolved = drive_.resolve(full, HostOperation::kOpenOutput);
  if (resolved.is_directory) raise_failure(failure::kPathFileAccessError);
  const int handle = file_system_.open_for_writing(resolved.host_path);
  if (handle < 0) raise_errno_failure(HostOperation::kOpenOutput, -handle);
  FileKind kind = FileKind::kRegular;
  FileIdentity identity;
  // The identity is known only from an open handle, so the host's open must leave the contents
  // alone: a refused link to an open log has to keep its bytes. The cut comes later, through the
  // channel.
  if (const int refusal = refusal_of_output(handle, kind, identity); refusal != 0) {
    file_system_.close(handle);
    raise_failure(refusal);
  }
  const bool character_device = kind == FileKind::kCharacterDevice;
  record.channel = make_or_fail<DiskFileChannel>(file_system_, handle, character_device);
  record.full_name = full.text;
  if (!identity.device_node) record.identity = identity;
  // Comes last, so a refused open does not report a new file to the drive.
  drive_.created(resolved);
}

FileKind FileTable::kind_of_opened(int handle, HostOperation operation, FileIdentity& identity,
                                   bool folder_refused) {
  FileKind kind = FileKind::kRegular;
  // No reader or channel owns the handle yet, so it is closed here before each raise.
  if (const int r = file_system_.kind(handle, &kind, &identity); r < 0) {
    file_system_.close(handle);
    raise_errno_failure(operation, -r);
  }
  if (folder_refused && kind == FileKind::kDirectory) {
    file_system_.close(handle);
    raise_failure(failure::kPathFileAccessError);
  }
  return kind;
}

int FileTable::refusal_of_output(int handle, FileKind& kind, FileIdentity& identity) {
  if (const int r = file_system_.kind(handle, &kind, &identity); r < 0) {
    return failure_for_errno(HostOperation::kOpenOutput, -r);
  }
  if (kind == FileKind::kDirectory) return failure::kPathFileAccessError;
  if (!identity.device_node && already_open(identity)) return failure::kFileAlreadyOpen;
  return 0;
}

// The table holds the printer's state, so it carries over from one open of that printer to the
// next. The index must be 0 to 2. The queues are used only when they were given and the printer
// has no device of its own.
std::unique_ptr<FileChannel> FileTable::open_printer(int index, bool binary) {
  PrinterState& state = printer_states_[static_cast<std::size_t>(index)];
  if (queues_ == nullptr || printers_.has_device(index)) {
    std::unique_ptr<PrinterPort> port = printers_.open(index);
    if (port == nullptr) raise_failure(failure::kDeviceUnavailable);
    return make_or_fail<PrinterChannel>(state, std::move(port), binary);
  }
  return make_or_fail<PrinterChannel>(state, PrintServerJob::start(*queues_, index, binary),
                                      binary);
}

bool FileTable::at_end(int file_number) {
  Record* record = find(file_number);
  if (record == nullptr) raise_failure(failure::kBadFileNameOrNumber);
  // Must come before the reader is used, since an output record has none. For the same mistake
  // read_line reports input past the end instead of a bad mode.
  if (!record->input) raise_failure(failure::kBadFileMode);
  InputFile& reader = *record->reader;
  if (reader.is_keyboard()) raise_failure(failure::kIllegalFunctionCall);
  keep_reader(file_number, &reader);
  return reader.at_end();
}

TextView FileTable::read_line(int file_number) {
  Record* record = find(file_number);
  if (record == nullptr) raise_failure(failure::kBadFileNameOrNumber);
  if (!record->input) raise_failure(failure::kInputPastEndOfFile);
  InputFile& reader = *record->reader;
  // A keyboard can be read but is not kept; at_end refuses it before it gets that far.
  if (!reader.is_keyboard()) keep_reader(file_number, &reader);
  return reader.read_line();
}

void FileTable::list_directory(const Text& pattern) {
  write_directory_listing(drive_, file_system_, pattern, console_services().screen_channel());
}

OutputChannel& FileTable::output_channel(int file_number) {
  Record* record = find(file_number);
  if (record == nullptr) raise_failure(failure::kBadFileNameOrNumber);
  if (record->input) raise_failure(failure::kBadFileMode);
  return *record->channel;
}

void FileTable::close_all() {
  drop_kept_reader();  // before its record goes
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    // Moving the record out empties the slot even when close() raises. The raise ends the loop, so
    // if 2 fails while 3 is open, 3 stays attached and the next close_all closes it. A record that
    // failed earlier is only freed, and nothing more is written to it.
    std::unique_ptr<Record> record = std::move(records_[static_cast<std::size_t>(n)]);
    if (record == nullptr || record->failed()) continue;
    if (record->reader) record->reader->close();
    if (record->channel) record->channel->close();  // the number is free already if it fails
  }
}

}  // namespace vx
