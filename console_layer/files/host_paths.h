// Host paths as the DOS names of drive C:. A name that the shell gives (absolute or relative,
// in any case, with long names, blanks and UTF-8) is read one component at a time, following
// ".." and symbolic links as the host does, and each component that names an existing host
// entry becomes the DOS name the drive gives that entry; the path keeps its shape: a
// relative path stays relative, ".." stays ".." and an absolute path starts "C:\". So the
// name typed at a prompt reaches the same file.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_HOST_PATHS_H_
#define VELDORAX_CONSOLE_LAYER_FILES_HOST_PATHS_H_

#include <string>
#include <string_view>

#include "console_layer/files/host_drive.h"
#include "console_layer/host/file_system.h"

namespace vx {

// The DOS form of a host path, in code page 437. A name holding ":" or "\" is a DOS name
// already and comes back as it is. Only the last component may name no entry: an 8.3 name is
// then kept as it was given (so a new report is created in that case), and any other gets the
// alias that the drive reserves for it (created under its host name when the run opens it
// for output; for input it is no file). A component on the way that names no entry, or a
// hidden one, is kept as given, and the run meets the failure that the typed name meets.
// Where the host's ".." leaves the directory that the DOS ".." would reach (after a symbolic
// link), the path goes on from "C:\" and the host's directory.
std::string dos_form_of_host_path(HostDrive& drive, FileSystem& file_system, std::string_view path);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_HOST_PATHS_H_
