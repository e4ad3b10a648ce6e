#include "console_layer/files/host_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "console_layer/failure/failure.h"
#include "console_layer/files/dos_names.h"
#include "console_layer/files/name_order.h"

namespace vx {
namespace {

std::string child(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path.append(name);
}

bool by_dos_name(const DosEntry& a, const DosEntry& b) { return a.dos_name < b.dos_name; }

const std::string& name_of_host(const HostEntry& e) { return e.name; }
const std::string& name_of_dos(const DosEntry& e) { return e.dos_name; }

// The letters a to z (or A to Z) of a name in the other case; other bytes stay.
std::string in_case(std::string_view name, bool upper) {
  std::string out(name);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

const DosEntry* HostDrive::View::find(std::string_view dos_name) const {
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), dos_name,
                       [](const DosEntry& e, std::string_view name) { return e.dos_name < name; });
  return it != entries.end() && it->dos_name == dos_name ? &*it : nullptr;
}

const DosEntry* HostDrive::View::find_host(std::string_view host_name) const {
  for (const DosEntry& e : entries) {
    if (e.host_name == host_name) return &e;
  }
  return nullptr;
}

void HostDrive::View::set_reserved(std::string_view dos_name, bool reserved) {
  for (DosEntry& e : entries) {
    if (e.dos_name == dos_name) e.reserved = reserved;
  }
}

const DosEntry& HostDrive::View::add(DosEntry entry) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), entry, by_dos_name);
  return *entries.insert(it, std::move(entry));
}

void HostDrive::start() {
  if (started_) return;
  started_ = true;
  if (file_system_.working_directory(&working_directory_) < 0 || working_directory_.empty() ||
      working_directory_.front() != '/') {
    return;
  }
  working_directory_known_ = true;
  std::string host = "/";
  std::size_t start = 1;
  while (start < working_directory_.size()) {
    std::size_t end = working_directory_.find('/', start);
    if (end == std::string::npos) end = working_directory_.size();
    const std::string name = working_directory_.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // The parent is listed where that costs less than looking up the case variants of the
    // name, which settle an 8.3 name without a listing when none of them is there.
    View& parent = view(host);
    const std::optional<std::size_t> lookups = variants_before(name);
    if (lookups && !listing_costs_less(host, *lookups) && first_of_its_case(host, name)) {
      parent.add(DosEntry{plain_dos_name(name), name, true, false});
    } else {
      list(host, parent);
    }
    std::string dos;
    if (const DosEntry* e = parent.find_host(name)) dos = e->dos_name;
    if (dos.empty()) {
      // Not in the listing (the parent cannot be listed): an 8.3 name as itself, another as
      // its first alias, which the parent keeps so that the way back leads here.
      const std::string shown = host_name_in_cp437(name);
      dos = plain_dos_name(shown);
      if (dos.empty()) dos = dos_names(std::vector<std::string_view>{shown}).front();
      if (parent.find(dos) == nullptr) parent.add(DosEntry{dos, name, true, name.front() == '.'});
    }
    current_dos_.push_back(dos);
    host = child(host, name);
  }
  // Names in the current directory are reached from the working directory itself.
  current_host_ = std::string(host == "/" ? "/" : ".");
}

HostDrive::View& HostDrive::view(const std::string& host_directory) {
  return views_[host_directory];
}

void HostDrive::list(const std::string& host_directory, View& v) {
  if (v.listed) return;
  v.listed = true;
  std::vector<HostEntry> host;
  if (const int r = file_system_.list(host_directory, &host); r < 0) {
    v.listing_error = -r;
    return;
  }
  // A hidden entry on the way to the working directory stays reachable; the other hidden
  // ones, and those the view holds already, leave before the sort, while the names are still
  // read in the order they lie in memory.
  std::string on_the_way;
  const std::string prefix = child(host_directory, "");
  if (working_directory_known_ && working_directory_.size() > prefix.size() &&
      working_directory_.compare(0, prefix.size(), prefix) == 0) {
    const std::string rest = working_directory_.substr(prefix.size());
    on_the_way = rest.substr(0, rest.find('/'));
  }
  std::erase_if(host, [&](const HostEntry& e) {
    return (e.name.front() == '.' && e.name != on_the_way) ||
           (!v.entries.empty() && v.find_host(e.name) != nullptr);
  });
  sort_by_name(host, name_of_host);
  // The entries the view holds already keep their names, which no other entry takes.
  std::vector<std::string> reserved;
  for (const DosEntry& e : v.entries) reserved.push_back(e.dos_name);
  // The names as the user sees them, laid out in one buffer in the sorted order, so that the
  // passes over them that follow read memory in its order.
  std::string shown;
  std::vector<std::size_t> ends;
  ends.reserve(host.size());
  for (const HostEntry& e : host) {
    const bool ascii = std::all_of(e.name.begin(), e.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    shown.append(ascii ? e.name : host_name_in_cp437(e.name));
    ends.push_back(shown.size());
  }
  std::vector<std::string_view> names;
  names.reserve(host.size());
  for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
    names.push_back(std::string_view(shown).substr(start, ends[i] - start));
  }
  std::vector<std::string> dos = dos_names(names, reserved);
  v.entries.reserve(v.entries.size() + host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    HostEntry& e = host[i];
    const bool hidden = names[i].front() == '.';
    v.entries.push_back(DosEntry{std::move(dos[i]), std::move(e.name), e.is_directory, hidden});
  }
  sort_by_name(v.entries, name_of_dos);
}

std::optional<std::size_t> HostDrive::variants_before(const std::string& host_name) {
  if (plain_dos_name(host_name).empty()) return std::nullopt;
  // The other entries that upper-case alike are the case variants of the name; one sorts
  // before it when the first letter in which it differs is upper-case there. A name in upper
  // case has none, one of eight small letters 255; more are left to the listing.
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < host_name.size(); ++i) {
    const auto b = static_cast<unsigned char>(host_name[i]);
    if (b >= 0x80) return std::nullopt;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) letters.push_back(i);
  }
  std::size_t variants = 0;
  for (std::size_t k = 0; k < letters.size(); ++k) {
    const char c = host_name[letters[k]];
    if (c >= 'a' && c <= 'z') variants += std::size_t{1} << (letters.size() - k - 1);
    if (variants > kMostVariants) return std::nullopt;
  }
  return variants;
}

bool HostDrive::listing_costs_less(const std::string& host_directory, std::size_t lookups) {
  if (lookups < kListingLookups) return false;
  const std::int64_t size = file_system_.directory_size(host_directory);
  return size >= 0 && static_cast<std::uint64_t>(size) <=
                          kFirstBlock + (lookups - kListingLookups) * kBytesPerLookup;
}

bool HostDrive::first_of_its_case(const std::string& host_directory, const std::string& host_name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < host_name.size(); ++i) {
    const auto b = static_cast<unsigned char>(host_name[i]);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) letters.push_back(i);
  }
  for (std::size_t k = 0; k < letters.size(); ++k) {
    const char c = host_name[letters[k]];
    if (c < 'a' || c > 'z') continue;
    const std::size_t rest = letters.size() - k - 1;
    for (std::size_t flips = 0; flips < (std::size_t{1} << rest); ++flips) {
      std::string variant = host_name;
      variant[letters[k]] = static_cast<char>(c - 'a' + 'A');
      for (std::size_t j = 0; j < rest; ++j) {
        if ((flips >> j & 1) == 0) continue;
        char& v = variant[letters[k + 1 + j]];
        v = v >= 'a' ? static_cast<char>(v - 'a' + 'A') : static_cast<char>(v - 'A' + 'a');
      }
      HostEntry entry;
      // Any answer but "not there" (a variant there, or no lookups at all) needs the listing.
      if (file_system_.look_up(host_directory, variant, &entry) != -ENOENT) return false;
    }
  }
  return true;
}

std::optional<DosEntry> HostDrive::look_up(const std::string& host_directory, View& view,
                                           const std::string& dos_name, const std::string& typed) {
  if (const DosEntry* e = view.find(dos_name)) return *e;
  if (!view.listed) {
    list(host_directory, view);
    if (const DosEntry* e = view.find(dos_name)) return *e;
  }
  if (dos_name.find_first_of("*?") != std::string::npos) return std::nullopt;
  // An entry that the kept names do not hold (new since the listing, or in a directory that
  // could not be listed) is looked for under its host name. It keeps its DOS name from now
  // on; the name was free, so no kept name changes.
  const std::string as_typed = cut_to_8_3(typed);
  const std::string candidates[] = {as_typed, in_case(as_typed, true), in_case(as_typed, false)};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (std::find(candidates, candidates + i, candidates[i]) != candidates + i) continue;
    const std::string host_name = cp437_name_on_host(candidates[i]);
    HostEntry entry;
    if (file_system_.look_up(host_directory, host_name, &entry) == 0) {
      return view.add(DosEntry{dos_name, host_name, entry.is_directory, false});
    }
  }
  return std::nullopt;
}

std::string HostDrive::current_directory(char drive) {
  if (drive != 'C') raise_failure(failure::kDeviceUnavailable);
  start();
  if (!working_directory_known_) raise_failure(failure::kDeviceUnavailable);
  std::string dos;
  for (const std::string& component : current_dos_) dos.append("\\").append(component);
  return dos.empty() ? "\\" : dos;
}

FullName HostDrive::full_name(std::string_view name) {
  return form_full_name(name, [this](char drive) { return current_directory(drive); });
}

int HostDrive::entries(const std::string& host_directory, std::vector<DosEntry>* result) {
  start();
  View& v = view(host_directory);
  list(host_directory, v);
  if (v.listing_error != 0) return -v.listing_error;
  *result = v.entries;
  std::erase_if(*result, [](const DosEntry& e) { return e.reserved; });
  return 0;
}

ResolvedName HostDrive::resolve(const FullName& name, HostOperation operation) {
  if (name.drive != 'C') raise_failure(failure::kDeviceUnavailable);
  start();
  const std::vector<std::string>& components = name.components;
  std::string host = "/";
  std::size_t i = 0;
  if (working_directory_known_ && components.size() > current_dos_.size() &&
      std::equal(current_dos_.begin(), current_dos_.end(), components.begin())) {
    host = current_host_;
    i = current_dos_.size();
  }
  for (; i < components.size(); ++i) {
    if (components[i].empty()) return ResolvedName{host, host, "", true, true};  // the directory
    const bool last = i + 1 == components.size();
    View& v = view(host);
    const std::string dos_name = cut_to_8_3(components[i]);
    const std::string& typed = i < name.typed.size() ? name.typed[i] : components[i];
    const std::optional<DosEntry> found = look_up(host, v, dos_name, typed);
    if (!found && v.listing_error != 0) raise_errno_failure(operation, v.listing_error);
    if (!last) {
      if (!found || !found->is_directory) raise_failure(failure::kPathNotFound);
      host = child(host, found->host_name);
      continue;
    }
    ResolvedName resolved;
    resolved.host_directory = host;
    resolved.dos_name = dos_name;
    if (found && found->reserved) {
      resolved.host_path = child(host, found->host_name);
    } else if (found) {
      resolved.host_path = child(host, found->host_name);
      resolved.exists = true;
      resolved.is_directory = found->is_directory;
    } else {
      resolved.host_path = child(host, cp437_name_on_host(cut_to_8_3(name.typed_last)));
    }
    return resolved;
  }
  // No component at all: the root.
  return ResolvedName{"/", "/", "", true, true};
}

void HostDrive::created(const ResolvedName& name) {
  if (name.exists || name.dos_name.empty()) return;
  const auto it = views_.find(name.host_directory);
  if (it == views_.end()) return;
  if (const DosEntry* kept = it->second.find(name.dos_name)) {
    // A reserved name: from now on the entry it was kept for.
    if (kept->reserved) it->second.set_reserved(name.dos_name, false);
    return;
  }
  const std::string host_name = name.host_path.substr(name.host_path.rfind('/') + 1);
  it->second.add(DosEntry{name.dos_name, host_name, false, false});
}

std::optional<std::string> HostDrive::dos_name_of(const std::string& host_directory,
                                                  const std::string& host_name) {
  start();
  View& v = view(host_directory);
  list(host_directory, v);
  if (const DosEntry* e = v.find_host(host_name)) {
    if (e->reserved) return std::nullopt;
    return e->dos_name;
  }
  if (host_name.empty() || host_name.front() == '.') return std::nullopt;
  // Not in the listing: new since, or in a directory that could not be listed.
  HostEntry entry;
  if (file_system_.look_up(host_directory, host_name, &entry) != 0) return std::nullopt;
  std::string dos = plain_dos_name(host_name_in_cp437(host_name));
  if (dos.empty() || v.find(dos) != nullptr) dos = new_alias(host_directory, v, host_name);
  v.add(DosEntry{dos, host_name, entry.is_directory, false});
  return dos;
}

std::string HostDrive::reserve(const std::string& host_directory, const std::string& host_name) {
  start();
  View& v = view(host_directory);
  list(host_directory, v);
  if (const DosEntry* e = v.find_host(host_name); e != nullptr && e->reserved) return e->dos_name;
  const std::string alias = new_alias(host_directory, v, host_name);
  v.add(DosEntry{alias, host_name, false, false, true});
  return alias;
}

std::string HostDrive::new_alias(const std::string& host_directory, const View& v,
                                 const std::string& host_name) {
  std::vector<std::string> taken;
  for (const DosEntry& e : v.entries) taken.push_back(e.dos_name);
  const std::vector<std::string> names = {host_name_in_cp437(host_name)};
  for (;;) {
    std::string alias = dos_names(names, taken).front();
    // In a directory that could not be listed an entry may have that name unseen.
    HostEntry entry;
    const bool there = v.listing_error != 0 &&
                       (file_system_.look_up(host_directory, alias, &entry) == 0 ||
                        file_system_.look_up(host_directory, in_case(alias, false), &entry) == 0);
    if (!there) return alias;
    taken.push_back(std::move(alias));
  }
}

}  // namespace vx
