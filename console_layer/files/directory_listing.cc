/*
 * Formats matching directory entries as fixed 18-byte cells and writes them to the screen channel
 * between a current-directory line and a free-space line. The pattern is split into a directory to
 * resolve and a last component to match. Entries are gathered before the first is written, so an
 * empty result raises its failure without printing cells.
 */
#include "console_layer/files/directory_listing.h"

#include <vector>

#include "console_layer/failure/failure.h"
#include "console_layer/files/dos_names.h"
#include "console_layer/files/errno_failures.h"

namespace vx {

std::string directory_entry_bytes(std::string_view dos_name, bool is_directory) {
  std::string out;
  if (dos_name == "." || dos_name == "..") {
    out.assign(8, ' ');
    out.append(dos_name);
  } else {
    const auto dot = dos_name.find('.');
    // Without a dot, find gives npos and the minimum is 8, so "README" is taken whole and then
    // padded.
    out.append(dos_name.substr(0, std::min<std::size_t>(dot, 8)));
    out.resize(8, ' ');
    if (dot != std::string_view::npos) out.append(dos_name.substr(dot, 4));
  }
  out.resize(12, ' ');
  out.append(is_directory ? "<DIR> " : "      ");
  return out;
}

void write_directory_listing(HostDrive& drive, FileSystem& file_system, const Text& pattern,
                             OutputChannel& screen) {
  FullName full = drive.full_name(pattern.view());
  // Guarantees a last component, since back() on an empty vector is undefined.
  if (full.components.empty()) full.components.emplace_back();
  std::string wanted = full.components.back();
  if (wanted.empty()) wanted = "*.*";
  std::string line(1, full.drive);
  line.append(":").append(drive.current_directory(full.drive));
  // Written before the directory is resolved, so a later failure leaves this line already sent.
  put_line(screen, Text(line));

  full.components.back().clear();  // the directory that holds the entries
  const ResolvedName directory = drive.resolve(full, HostOperation::kSearchDirectory);
  std::vector<DosEntry> entries;
  if (const int r = drive.entries(directory.host_path, &entries); r < 0) {
    raise_errno_failure(HostOperation::kSearchDirectory, -r);
  }
  std::vector<std::string> shown;
  // The host's root directory gets no dot entries.
  if (directory.host_path != "/") {
    for (const char* dots : {".", ".."}) {
      if (matches_pattern(dots, wanted)) shown.push_back(directory_entry_bytes(dots, true));
    }
  }
  for (const DosEntry& e : entries) {
    if (!e.hidden && matches_pattern(e.dos_name, wanted)) {
      shown.push_back(directory_entry_bytes(e.dos_name, e.is_directory));
    }
  }
  if (shown.empty()) raise_failure(failure::kFileNotFound);
  for (const std::string& entry : shown) {
    screen.write_bytes(entry);
    // At width 80, three entries reach column 55 and 54 + 18 stays below 80; the fourth reaches
    // 73, and 72 + 18 ends the line.
    if (screen.column() - 1 + 18 >= screen.width()) screen.write_line_end();
  }
  screen.write_line_end();

  const std::int64_t free = file_system.free_bytes(directory.host_path);
  std::string figure = " ";
  figure.append(std::to_string(free < 0 ? 0 : free)).append(" ");
  put_text(screen, Text(figure));
  put_line(screen, Text("Bytes free"));
  screen.end_statement();
}

}  // namespace vx
