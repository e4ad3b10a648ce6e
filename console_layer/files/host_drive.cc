#include "console_layer/files/host_drive.h"

#include <algorithm>

#include "console_layer/failure.h"
#include "console_layer/files/dos_names.h"

namespace vx {
namespace {

std::string child(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path.append(name);
}

// The DOS form of a component as the file system compares it.
std::string compared(std::string_view component) { return cut_to_8_3(component); }

}  // namespace

int HostDrive::entries(const std::string& host_directory, std::vector<DosEntry>* result) {
  std::vector<HostEntry> host;
  if (const int r = file_system_.list(host_directory, &host); r < 0) return r;
  std::sort(host.begin(), host.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  // A hidden entry on the way to the working directory stays reachable.
  std::string on_the_way;
  const std::string prefix = child(host_directory, "");
  if (working_directory_.size() > prefix.size() &&
      working_directory_.compare(0, prefix.size(), prefix) == 0) {
    const std::string rest = working_directory_.substr(prefix.size());
    on_the_way = rest.substr(0, rest.find('/'));
  }
  std::vector<std::string> names;
  std::vector<const HostEntry*> kept;
  for (const HostEntry& e : host) {
    if (e.name.front() == '.' && e.name != on_the_way) continue;
    names.push_back(host_name_in_cp437(e.name));
    kept.push_back(&e);
  }
  const std::vector<std::string> dos = dos_names(names);
  result->clear();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    result->push_back(
        DosEntry{dos[i], kept[i]->name, kept[i]->is_directory, kept[i]->name.front() == '.'});
  }
  std::sort(result->begin(), result->end(),
            [](const DosEntry& a, const DosEntry& b) { return a.dos_name < b.dos_name; });
  return 0;
}

std::string HostDrive::current_directory(char drive) {
  if (drive != 'C') raise_failure(failure::kDeviceUnavailable);
  if (file_system_.working_directory(&working_directory_) < 0) {
    raise_failure(failure::kDeviceUnavailable);
  }
  std::string dos;
  std::string host = "/";
  std::size_t start = 1;
  std::vector<DosEntry> listing;
  while (start < working_directory_.size()) {
    std::size_t end = working_directory_.find('/', start);
    if (end == std::string::npos) end = working_directory_.size();
    const std::string name = working_directory_.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string dos_name;
    if (entries(host, &listing) == 0) {
      for (const DosEntry& e : listing) {
        if (e.host_name == name) dos_name = e.dos_name;
      }
    }
    // A directory that cannot be listed shows its own name, as far as it is a DOS name.
    if (dos_name.empty()) dos_name = plain_dos_name(host_name_in_cp437(name));
    if (dos_name.empty()) dos_name = dos_names({host_name_in_cp437(name)}).front();
    dos.append("\\").append(dos_name);
    host = child(host, name);
  }
  return dos.empty() ? "\\" : dos;
}

FullName HostDrive::full_name(std::string_view name) {
  return form_full_name(name, [this](char drive) { return current_directory(drive); });
}

ResolvedName HostDrive::resolve(const FullName& name, HostOperation operation) {
  if (name.drive != 'C') raise_failure(failure::kDeviceUnavailable);
  file_system_.working_directory(&working_directory_);
  ResolvedName resolved;
  std::string host = "/";
  std::vector<DosEntry> listing;
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const bool last = i + 1 == name.components.size();
    const std::string& component = name.components[i];
    if (component.empty()) {  // the directory itself
      resolved = ResolvedName{host, host, true, true};
      return resolved;
    }
    if (const int r = entries(host, &listing); r < 0) raise_errno_failure(operation, -r);
    const std::string wanted = compared(component);
    const auto found = std::find_if(listing.begin(), listing.end(),
                                    [&](const DosEntry& e) { return e.dos_name == wanted; });
    if (!last) {
      if (found == listing.end() || !found->is_directory) raise_failure(failure::kPathNotFound);
      host = child(host, found->host_name);
      continue;
    }
    resolved.host_directory = host;
    if (found != listing.end()) {
      resolved.host_path = child(host, found->host_name);
      resolved.exists = true;
      resolved.is_directory = found->is_directory;
    } else {
      resolved.host_path = child(host, cp437_name_on_host(cut_to_8_3(name.typed_last)));
    }
    return resolved;
  }
  // No component at all: the root.
  return ResolvedName{"/", "/", true, true};
}

}  // namespace vx
