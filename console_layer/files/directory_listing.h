// The directory listing on the screen channel: the current directory of the pattern's drive,
// the matching entries of 18 bytes each ("." and ".." first, then by DOS name; hidden ones
// left out), a line end whenever the next entry would not fit, one after the last entry,
// and the free space of the listed directory's file system. An empty pattern, or one ending
// with a separator, lists "*.*". Failures: 64 and 68 as for names, 76 for a directory that
// does not exist, 53 when no entry matches.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_DIRECTORY_LISTING_H_
#define VELDORAX_CONSOLE_LAYER_FILES_DIRECTORY_LISTING_H_

#include <string>

#include "console_layer/face/output_channel.h"
#include "console_layer/files/host_drive.h"
#include "console_layer/host/file_system.h"
#include "console_layer/text/text.h"

namespace vx {

// The 18 bytes of one entry: name part in 8, "." and extension in 4, then "<DIR> " or 6
// blanks.
std::string directory_entry_bytes(std::string_view dos_name, bool is_directory);

void write_directory_listing(HostDrive& drive, FileSystem& file_system, const Text& pattern,
                             OutputChannel& screen);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_DIRECTORY_LISTING_H_
