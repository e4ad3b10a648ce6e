/*
 * Turns a host errno into a failure number through a constant table with a row for each listed
 * errno and a column for each kind of host operation. The lookup takes the column from the
 * operation, scans the rows for the errno and falls back to a separate default row when none
 * matches. Raising is a thin step on top of the lookup, so a caller with a handle to close first
 * can ask for the number, clean up and raise it itself, as DiskFileChannel::fail does. The code
 * keeps no state and never reads the global errno: the caller passes the value in.
 */
#include "console_layer/files/errno_failures.h"

#include <array>
#include <cerrno>

#include "console_layer/failure/failure.h"

namespace vx {
namespace {

namespace f = failure;

// One row per errno; one column per operation, in the order of HostOperation.
struct Row {
  // A positive errno value, the search key. File-system calls that return a negated errno must
  // have the sign turned before the lookup.
  int error;
  // The position is the only link to the operation, so reordering HostOperation without these
  // lists silently changes failures. A list with fewer than seven values still compiles and fills
  // the rest with 0.
  std::array<int, 7> failures;  // open in, open out, read, write disk, device, printer, search
};

// The array's length follows from the rows, so a new errno needs only a new row. Errnos that look
// alike may differ in one column: ENOSPC and EDQUOT part only at the printer, where the first
// gives kOutOfPaper and the second kDeviceIoError.
constexpr std::array kTable{
    Row{ENOENT,
        {f::kFileNotFound, f::kPathNotFound, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError, f::kPathNotFound}},
    Row{ENOTDIR,
        {f::kPathNotFound, f::kPathNotFound, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError, f::kPathNotFound}},
    Row{ELOOP,
        {f::kPathNotFound, f::kPathNotFound, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError, f::kPathNotFound}},
    Row{ENAMETOOLONG,
        {f::kPathNotFound, f::kPathNotFound, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError, f::kPathNotFound}},
    // Refused access: a read-only file, a directory, a file of another user.
    Row{EACCES,
        {f::kPathFileAccessError, f::kPathFileAccessError, f::kPathFileAccessError,
         f::kPathFileAccessError, f::kPathFileAccessError, f::kDeviceUnavailable,
         f::kFileNotFound}},
    Row{EPERM,
        {f::kPathFileAccessError, f::kPathFileAccessError, f::kPathFileAccessError,
         f::kPathFileAccessError, f::kPathFileAccessError, f::kDeviceUnavailable,
         f::kFileNotFound}},
    Row{EISDIR,
        {f::kPathFileAccessError, f::kPathFileAccessError, f::kPathFileAccessError,
         f::kPathFileAccessError, f::kPathFileAccessError, f::kDeviceUnavailable,
         f::kFileNotFound}},
    Row{EBADF,
        {f::kPathFileAccessError, f::kPathFileAccessError, f::kPathFileAccessError,
         f::kPathFileAccessError, f::kPathFileAccessError, f::kDeviceUnavailable,
         f::kFileNotFound}},
    // A write-protected disk, and files that another program holds.
    Row{EROFS,
        {f::kPermissionDenied, f::kPermissionDenied, f::kPermissionDenied, f::kPermissionDenied,
         f::kPermissionDenied, f::kDeviceUnavailable, f::kPermissionDenied}},
    Row{ETXTBSY,
        {f::kPermissionDenied, f::kPermissionDenied, f::kPermissionDenied, f::kPermissionDenied,
         f::kPermissionDenied, f::kDeviceIoError, f::kPermissionDenied}},
    Row{EWOULDBLOCK,
        {f::kPermissionDenied, f::kPermissionDenied, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceTimeout, f::kFileNotFound}},
    Row{EBUSY,
        {f::kPermissionDenied, f::kPermissionDenied, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceTimeout, f::kPermissionDenied}},
    Row{ETIMEDOUT,
        {f::kDeviceTimeout, f::kDeviceTimeout, f::kDeviceTimeout, f::kDeviceTimeout,
         f::kDeviceTimeout, f::kDeviceTimeout, f::kDeviceTimeout}},
    // No free handle, or no room for a new directory entry.
    Row{EMFILE,
        {f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles,
         f::kTooManyFiles, f::kTooManyFiles}},
    Row{ENFILE,
        {f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles, f::kTooManyFiles,
         f::kTooManyFiles, f::kTooManyFiles}},
    Row{ENOSPC,
        {f::kTooManyFiles, f::kTooManyFiles, f::kDeviceIoError, f::kDiskFull, f::kDeviceIoError,
         f::kOutOfPaper, f::kDeviceIoError}},
    Row{EDQUOT,
        {f::kTooManyFiles, f::kTooManyFiles, f::kDeviceIoError, f::kDiskFull, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError}},
    Row{EFBIG,
        {f::kDeviceIoError, f::kDeviceIoError, f::kDeviceIoError, f::kDiskFull, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceIoError}},
    // Devices and media.
    Row{EIO,
        {f::kDeviceIoError, f::kDeviceIoError, f::kDeviceIoError, f::kDeviceIoError,
         f::kDeviceIoError, f::kDeviceFault, f::kDeviceIoError}},
    Row{ENXIO,
        {f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable,
         f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable}},
    Row{ENODEV,
        {f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable,
         f::kDeviceUnavailable, f::kDeviceUnavailable, f::kDeviceUnavailable}},
    Row{ENOMEDIUM,
        {f::kDiskNotReady, f::kDiskNotReady, f::kDiskNotReady, f::kDiskNotReady, f::kDiskNotReady,
         f::kDeviceIoError, f::kDiskNotReady}},
    Row{EMEDIUMTYPE,
        {f::kDiskMediaError, f::kDiskMediaError, f::kDiskMediaError, f::kDiskMediaError,
         f::kDiskMediaError, f::kDeviceIoError, f::kDiskMediaError}},
    Row{ENOMEM,
        {f::kOutOfMemory, f::kOutOfMemory, f::kOutOfMemory, f::kOutOfMemory, f::kOutOfMemory,
         f::kOutOfMemory, f::kOutOfMemory}},
};

// Any other refusal.
constexpr std::array<int, 7> kOther{f::kFileNotFound,  f::kPathFileAccessError, f::kDeviceIoError,
                                    f::kDeviceIoError, f::kDeviceIoError,       f::kDeviceIoError,
                                    f::kFileNotFound};

}  // namespace

// ENOENT with kOpenInput takes column 0 and gives kFileNotFound; with kOpenOutput it takes column
// 1 and gives kPathNotFound. An `error` of 0 is not treated as success: it matches no row and
// yields a default failure, so call this only after a refusal.
int failure_for_errno(HostOperation operation, int error) {
  // The index is not range-checked below. A new operation needs a wider array in Row and a further
  // value in each row and in kOther.
  const auto column = static_cast<std::size_t>(operation);
  // A linear scan is enough here, since it runs only once an operation has been refused.
  for (const Row& row : kTable) {
    // The first match wins, so a second row for the same errno would never be reached. On Linux
    // EAGAIN equals EWOULDBLOCK and finds that row.
    if (row.error == error) return row.failures[column];
  }
  // The default still depends on the operation: EPIPE has no row, so with kWritePrinter it gives
  // kOther[5], kDeviceIoError.
  return kOther[column];
}

// Control leaves by the raised failure, so whatever the caller must release or mark has to be done
// before this call.
void raise_errno_failure(HostOperation operation, int error) {
  // The header declares this function [[noreturn]], so raise_failure must not return here.
  raise_failure(failure_for_errno(operation, error));
}

}  // namespace vx
