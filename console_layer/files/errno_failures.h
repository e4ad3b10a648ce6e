// The one place where the host's error codes become failure numbers. Each refused host
// operation is looked up by what was being done (opening for input or output, reading,
// writing a disk file, a character device or a printer, searching a directory), because the
// same errno means a different failure in each: ENOSPC is a full disk on a file, a device
// error on a character device and the paper running out on a printer.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_ERRNO_FAILURES_H_
#define VELDORAX_CONSOLE_LAYER_FILES_ERRNO_FAILURES_H_

namespace vx {

enum class HostOperation {
  kOpenInput,
  kOpenOutput,
  kRead,
  kWriteDisk,
  kWriteDevice,
  kWritePrinter,
  kSearchDirectory,
};

// The failure number of a host operation refused with `error` (an errno value).
int failure_for_errno(HostOperation operation, int error);

// Raises that failure.
[[noreturn]] void raise_errno_failure(HostOperation operation, int error);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_ERRNO_FAILURES_H_
