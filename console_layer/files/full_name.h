// Full names: the one form of a file name that the layer opens, lists and compares. A name
// gets its drive (the current drive C: unless it names one), the drive's current directory
// in front unless it starts at the root, its letters upper-cased, "." and ".." worked out,
// long components cut to 8.3, and is checked for forbidden bytes (failure 64); a drive whose
// current directory cannot be asked is failure 68. Two names denote the same file exactly
// when their full names are equal.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_FULL_NAME_H_
#define VELDORAX_CONSOLE_LAYER_FILES_FULL_NAME_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct FullName {
  static constexpr std::size_t kMaxLength = 129;

  std::string text;  // "C:\TMP\REPORT.TXT"; the root is "C:\"
  char drive = 'C';
  std::vector<std::string> components;  // below the root, as in `text`; the last may be empty
  // The same components in the case they were typed (those of the current directory in its
  // DOS form), shaped by the same rules but not upper-cased.
  std::vector<std::string> typed;
  std::string typed_last;     // the last of them
  bool has_wildcard = false;  // a "*" or "?" somewhere
};

// Asks for the current directory of a drive: "\" for its root, else "\DIR\SUB" in DOS form.
// Raises failure 68 for a drive that cannot be asked.
using CurrentDirectory = std::function<std::string(char drive)>;

// The full name of a name that is not a device name (failures 64 and 68).
FullName form_full_name(std::string_view name, const CurrentDirectory& current_directory);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_FULL_NAME_H_
