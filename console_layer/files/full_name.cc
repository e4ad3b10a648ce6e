#include "console_layer/files/full_name.h"

#include "console_layer/failure/failure.h"
#include "console_layer/files/dos_names.h"

namespace vx {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

// The checks and cuts of one component that is not "." or "..": one dot at most, an
// extension of up to three bytes, and a long name without a dot continued as its extension.
std::string shaped(std::string_view c) {
  for (const char b : c) {
    if (is_forbidden_name_byte(static_cast<unsigned char>(b))) raise_failure(failure::kBadFileName);
  }
  const auto dot = c.find('.');
  if (dot == std::string_view::npos) {
    if (c.size() <= 8) return std::string(c);
    std::string out(c.substr(0, 8));
    return out.append(".").append(c.substr(8, 4));
  }
  if (c.find('.', dot + 1) != std::string_view::npos) raise_failure(failure::kBadFileName);
  return std::string(c.substr(0, dot + 1 + 3));
}

}  // namespace

FullName form_full_name(std::string_view name, const CurrentDirectory& current_directory) {
  FullName full;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    full.drive = upper(name[0]);
    rest.remove_prefix(2);
  }
  // The path from the root, in the case typed; the current directory is in DOS form already.
  std::string path;
  if (rest.empty() || !is_separator(rest.front())) {
    path = current_directory(full.drive);
    if (path.empty() || !is_separator(path.back())) path.push_back('\\');
  }
  path.append(rest);

  // The pieces between separators after the root; an empty last piece is the empty last
  // component of a name that ends with a separator.
  std::size_t start = 0;
  while (start < path.size() && is_separator(path[start])) ++start;
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    pieces.push_back(std::string_view(path).substr(start, end - start));
    if (end >= path.size()) break;
    start = end + 1;
  }
  std::vector<std::string> typed;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view c = pieces[i];
    const bool last = i + 1 == pieces.size();
    if (c.empty() || c == ".") {
      if (last) typed.emplace_back();
    } else if (c == "..") {
      if (typed.empty()) raise_failure(failure::kBadFileName);
      typed.pop_back();
      if (last) typed.emplace_back();
    } else if (c.front() == '.') {
      raise_failure(failure::kBadFileName);
    } else {
      typed.push_back(shaped(c));
    }
  }

  full.text.push_back(full.drive);
  full.text.append(":\\");
  for (std::size_t i = 0; i < typed.size(); ++i) {
    std::string component = typed[i];
    for (char& b : component) {
      b = upper(b);
      if (b == '*' || b == '?') full.has_wildcard = true;
    }
    if (i > 0) full.text.push_back('\\');
    full.text.append(component);
    full.components.push_back(std::move(component));
  }
  if (!typed.empty()) full.typed_last = typed.back();
  full.typed = std::move(typed);
  if (full.text.size() > FullName::kMaxLength) raise_failure(failure::kBadFileName);
  return full;
}

}  // namespace vx
