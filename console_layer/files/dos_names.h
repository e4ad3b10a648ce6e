// The DOS names of host directory entries: a host name that upper-cases to a valid 8.3 name
// keeps that name; any other, and the later of two that upper-case alike, gets an alias of
// up to six of its bytes, "~", a number and up to three bytes of its extension. Also the
// 8.3 cut of a typed component and the matching of wildcard patterns against DOS names.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_DOS_NAMES_H_
#define VELDORAX_CONSOLE_LAYER_FILES_DOS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A host name (UTF-8) as the user types and sees it: each character in its code page 437
// byte. A character without one, or a byte that is no valid UTF-8, becomes "?", so that such
// a name gets an alias.
std::string host_name_in_cp437(std::string_view host_name);

// A typed name component (code page 437) as a host name: the bytes 0x80 and above in UTF-8.
std::string cp437_name_on_host(std::string_view component);

// A byte that no typed name may hold anywhere: the control bytes, the double quote and
// + , : ; < = > [ ] |.
bool is_forbidden_name_byte(unsigned char byte);

// A byte that a name component may hold besides the one dot: one that is not forbidden, and
// neither a separator nor a wildcard.
bool is_name_byte(unsigned char byte);

// The upper-cased host name when that is a valid 8.3 name (1 to 8 name bytes, optionally a
// dot and 1 to 3 extension bytes, all of them name bytes), else the empty string.
std::string plain_dos_name(std::string_view host_name);

// The DOS name of each host name, in the same order. The names must be the entries of one
// directory sorted in byte order; aliases are numbered in that order, so they stay the same
// while the directory does not change. The reserved names (DOS names already given to other
// entries of the directory) are given to none of them.
std::vector<std::string> dos_names(const std::vector<std::string_view>& sorted_host_names,
                                   const std::vector<std::string>& reserved = {});
std::vector<std::string> dos_names(const std::vector<std::string>& sorted_host_names,
                                   const std::vector<std::string>& reserved = {});

// What the file system makes of a component: the name part cut to 8 bytes and the extension
// to 3 ("LONGFILENAME.TEXT" is LONGFILE.TEX); a dot with nothing after it is dropped.
std::string cut_to_8_3(std::string_view component);

// True when the DOS name matches the pattern: name part and extension compared position by
// position, "?" matching any byte or none at the end, "*" filling the rest of its part with
// "?". A pattern without a dot matches names without an extension only.
bool matches_pattern(std::string_view dos_name, std::string_view pattern);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_DOS_NAMES_H_
