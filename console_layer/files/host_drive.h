// Drive C: over the host's file system: its root is the host's root, its current directory
// the working directory. Each host directory is seen through the DOS names of its entries;
// names that begin with "." are hidden (not listed, not reachable), except the hidden
// directories on the way to the working directory, which must stay reachable. A full name
// is resolved to a host path one component at a time. Other drive letters do not exist
// (failure 68).
#ifndef VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_
#define VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_

#include <string>
#include <vector>

#include "console_layer/files/errno_failures.h"
#include "console_layer/files/full_name.h"
#include "console_layer/host/file_system.h"

namespace vx {

struct DosEntry {
  std::string dos_name;
  std::string host_name;
  bool is_directory = false;
  bool hidden = false;  // reachable but not listed
};

// Where a full name leads on the host.
struct ResolvedName {
  std::string host_directory;  // the directory that holds the last component
  std::string host_path;       // the entry itself, or the name to create in host_directory
  bool exists = false;
  bool is_directory = false;
};

class HostDrive {
 public:
  explicit HostDrive(FileSystem& file_system) : file_system_(file_system) {}

  // The current directory of the drive in DOS form: "\" or "\DIR\SUB"; failure 68 for any
  // drive but C.
  std::string current_directory(char drive);
  // The full name of a name, with this drive's current directory.
  FullName full_name(std::string_view name);

  // The entries of a host directory with their DOS names, sorted by DOS name, or -errno.
  int entries(const std::string& host_directory, std::vector<DosEntry>* entries);

  // The host path of a full name on drive C: (failure 68 for another drive). A directory on
  // the way that does not exist is failure 76; the failures of listing a directory come from
  // the errno table under `operation`. A last component that does not exist gives the name
  // as typed, cut to 8.3, in its directory, with exists false.
  ResolvedName resolve(const FullName& name, HostOperation operation);

 private:
  FileSystem& file_system_;
  std::string working_directory_;  // asked again by current_directory
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_
