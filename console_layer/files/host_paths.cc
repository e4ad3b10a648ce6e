#include "console_layer/files/host_paths.h"

#include <optional>
#include <vector>

#include "console_layer/failure/failure.h"
#include "console_layer/files/dos_names.h"

namespace vx {
namespace {

// The host directory that a DOS path names ("" for the current directory, else a path that
// ends in "\"), or nothing when it leads to no directory.
std::optional<std::string> host_directory(HostDrive& drive, const std::string& dos) {
  try {
    const ResolvedName r = drive.resolve(drive.full_name(dos), HostOperation::kSearchDirectory);
    if (!r.exists || !r.is_directory) return std::nullopt;
    return r.host_path;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::string parent_of(const std::string& absolute) {
  const std::size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

// The DOS path from the root of a host directory given by its absolute real path, ending in
// "\", or nothing when one of its components has no DOS name.
std::optional<std::string> dos_path_of_directory(HostDrive& drive, const std::string& real) {
  std::string dos = "C:\\";
  std::size_t start = 0;
  while (start < real.size()) {
    std::size_t end = real.find('/', start);
    if (end == std::string::npos) end = real.size();
    if (end > start) {
      const std::optional<std::string> directory = host_directory(drive, dos);
      if (!directory) return std::nullopt;
      const std::optional<std::string> name =
          drive.dos_name_of(*directory, real.substr(start, end - start));
      if (!name) return std::nullopt;
      dos.append(*name).push_back('\\');
    }
    start = end + 1;
  }
  return dos;
}

// Where `dos` (a DOS path that names a directory, as above) leads after a "..": `dos` and
// "..", unless the host's ".." goes elsewhere (the directory was reached through a symbolic
// link, or it is the root): then the DOS path of the directory the host reaches, from "C:\".
std::string up_from(HostDrive& drive, FileSystem& file_system, const std::string& dos) {
  const std::string lexical = dos + "..";
  const std::optional<std::string> directory = host_directory(drive, dos);
  std::string real;
  if (!directory || file_system.real_path(*directory, &real) != 0) return lexical;
  const std::string target = parent_of(real);
  const std::optional<std::string> reached = host_directory(drive, lexical + "\\");
  std::string reached_real;
  if (reached && file_system.real_path(*reached, &reached_real) == 0 && reached_real == target) {
    return lexical;
  }
  const std::optional<std::string> absolute = dos_path_of_directory(drive, target);
  return absolute ? *absolute : lexical;
}

}  // namespace

std::string dos_form_of_host_path(HostDrive& drive, FileSystem& file_system,
                                  std::string_view path) {
  if (path.empty() || path.find_first_of(":\\") != std::string_view::npos) {
    return std::string(path);
  }
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    pieces.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string dos = path.front() == '/' ? "C:\\" : "";
  // Set once a component names no directory: the rest is kept as given.
  bool lost = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string piece(pieces[i]);
    const bool last = i + 1 == pieces.size();
    if (piece.empty()) continue;  // before, between or after separators
    if (piece == ".." && !lost) {
      dos = up_from(drive, file_system, dos);
      if (!last && dos.back() != '\\') dos.push_back('\\');
      continue;
    }
    std::string part = host_name_in_cp437(piece);
    if (!lost && piece != "." && piece != "..") {
      const std::optional<std::string> directory = host_directory(drive, dos);
      const std::optional<std::string> name =
          directory ? drive.dos_name_of(*directory, piece) : std::nullopt;
      if (name) {
        part = *name;
      } else if (last && directory && piece.front() != '.' && plain_dos_name(part).empty()) {
        // A new name that is no DOS name: the alias kept for it.
        part = drive.reserve(*directory, piece);
      } else {
        lost = true;
      }
    }
    dos.append(part);
    if (!last) dos.push_back('\\');
  }
  return dos;
}

}  // namespace vx
