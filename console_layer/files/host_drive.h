// Drive C: over the host's file system: its root is the host's root, its current directory
// the working directory. Each host directory is seen through the DOS names of its entries,
// worked out the first time the run needs them and kept to the end of the run, so that a DOS
// name never changes its meaning while entries come and go beside it; each directory is
// listed at most once: on the way to the working directory when that costs less than the
// lookups by name that could settle the name in it, or when they cannot, elsewhere when a
// name in it is needed. Names that
// begin with "." are hidden (not listed, not reachable), except the directories on the way to
// the working directory. A full name is resolved to a host path one component at a time, and
// a name below the current directory from the working directory itself. Other drive letters
// do not exist (failure 68).
#ifndef VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_
#define VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_

#include <cstdint>
#include <map>
#include <optional>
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
  // A name given on the command line that was no entry: its DOS name is kept for it, and it
  // is no entry (not listed, not found for input) until the run creates it.
  bool reserved = false;
};

// Where a full name leads on the host.
struct ResolvedName {
  std::string host_directory;  // the directory that holds the last component
  std::string host_path;       // the entry itself, or the name to create in host_directory
  std::string dos_name;        // the last component's DOS name
  bool exists = false;
  bool is_directory = false;
};

class HostDrive {
 public:
  explicit HostDrive(FileSystem& file_system) : file_system_(file_system) {}

  // The current directory of the drive in DOS form: "\" or "\DIR\SUB"; failure 68 for any
  // drive but C, or when the working directory cannot be asked.
  std::string current_directory(char drive);
  // The full name of a name, with this drive's current directory.
  FullName full_name(std::string_view name);

  // The entries of a host directory (a path that resolve gave) with their DOS names, sorted by
  // DOS name, or -errno when it could not be listed.
  int entries(const std::string& host_directory, std::vector<DosEntry>* entries);

  // The host path of a full name on drive C: (failure 68 for another drive). Each component
  // is looked up among the kept DOS names of its directory, and else by its host name (as
  // typed, upper-case, lower-case), which keeps that DOS name from then on. A directory on the
  // way that does not exist is failure 76. In a directory that could not be listed, what no
  // lookup finds fails as the listing failed, through the errno table under `operation`. A
  // last component that does not exist gives the name as typed, cut to 8.3, in its
  // directory, with exists false.
  ResolvedName resolve(const FullName& name, HostOperation operation);

  // Tells the drive that the run created the entry that resolve found missing, so that its
  // DOS name is kept like the others.
  void created(const ResolvedName& name);

  // The DOS name of the entry `host_name` of a host directory (a path that resolve gave): the
  // one its listing gives, or, where the directory cannot be listed, one found by looking the
  // name up, kept from then on (its plain name when that is free, else a new alias). Nothing
  // for a name that is no entry there, or a hidden one.
  std::optional<std::string> dos_name_of(const std::string& host_directory,
                                         const std::string& host_name);
  // Keeps a DOS name for `host_name`, which is no entry of the host directory: an alias that
  // no kept name of the directory has. Resolved, it is no entry for input, and for output the
  // file is created under `host_name`.
  std::string reserve(const std::string& host_directory, const std::string& host_name);

 private:
  // The kept DOS names of one host directory: those given before its listing (the way to the
  // working directory), then those of its listing, then entries found since by their names.
  struct View {
    bool listed = false;            // listed, or tried: a directory is listed once
    int listing_error = 0;          // the errno of a listing that failed, else 0
    std::vector<DosEntry> entries;  // sorted by DOS name
    const DosEntry* find(std::string_view dos_name) const;
    const DosEntry* find_host(std::string_view host_name) const;
    const DosEntry& add(DosEntry entry);
    void set_reserved(std::string_view dos_name, bool reserved);
  };

  // The working directory and the DOS names of the directories on the way to it, worked out
  // on the first call.
  void start();
  // The view of a host directory, made on its first need and not yet listed.
  View& view(const std::string& host_directory);
  // Lists the directory of a view unless that was done; its entries get DOS names beside the
  // names the view holds already, which no entry of the listing takes.
  void list(const std::string& host_directory, View& view);
  // The number of lookups that tell whether an 8.3 host name is the first of its case
  // variants in its directory: one for each variant that sorts before it. Nothing where
  // lookups cannot tell (no 8.3 name, a byte above 0x7F, more than kMostVariants variants).
  static std::optional<std::size_t> variants_before(const std::string& host_name);
  static constexpr std::size_t kMostVariants = 256;
  // Whether listing a directory on the way to the working directory costs less than
  // `lookups` lookups by name, judged by the size the host gives it. A lookup that finds
  // nothing costs about 0.4 us. A listing costs about kListingLookups lookups for its calls
  // and its first kFirstBlock bytes (a directory of one block holds a few entries as a rule),
  // and one more for each kBytesPerLookup bytes past them (0.85 us an entry, its DOS name and
  // its place in the order, an entry taking some 57 bytes of an ext4 directory). So a parent
  // of one block is listed for the 127 or 255 variants of a name of 7 or 8 small letters and
  // spared its listing for the 7 of "tmp"; a /tmp of 12 KiB is looked into by name for any.
  bool listing_costs_less(const std::string& host_directory, std::size_t lookups);
  static constexpr std::size_t kListingLookups = 32;
  static constexpr std::uint64_t kFirstBlock = 4096;
  static constexpr std::uint64_t kBytesPerLookup = 32;
  // Whether an 8.3 host name (of at most kMostVariants variants) keeps its plain DOS name in
  // its directory, found without listing the directory: no case variant of it that sorts
  // before it is there.
  bool first_of_its_case(const std::string& host_directory, const std::string& host_name);
  // The entry of a DOS name in a directory: a kept one, else one of the listing, else one
  // found by its host name, which is kept from then on.
  std::optional<DosEntry> look_up(const std::string& host_directory, View& view,
                                  const std::string& dos_name, const std::string& typed);

  // An alias for a host name that no kept DOS name of the directory has.
  std::string new_alias(const std::string& host_directory, const View& view,
                        const std::string& host_name);

  FileSystem& file_system_;
  bool started_ = false;
  bool working_directory_known_ = false;
  std::string working_directory_;         // absolute, as the host gave it
  std::string current_host_;              // the host path that names it: "." (or "/" for the root)
  std::vector<std::string> current_dos_;  // its components in DOS form
  std::map<std::string, View> views_;     // by host path
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_HOST_DRIVE_H_
