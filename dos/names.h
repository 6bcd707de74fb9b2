// 8.3 names: validity, the upper-cased DOS form of host names, the
// VFAT-style aliases of one directory, and DOS wildcard matching.
//
// Algorithm (aliases of one directory): the host names are taken in byte
// order. First, every name whose upper-cased code-page form is a valid 8.3
// name keeps that form, unless an earlier name already holds it. Then each
// remaining name, in byte order, gets BASIS~N.EXT: BASIS is its first six
// valid characters (before the last dot, leading dots skipped), EXT the
// first three of its last extension, and N the next number for that
// BASIS.EXT, skipping any name already held; BASIS is shortened when N has
// more digits. The result depends only on the set of names.
//
// These are pure functions over strings; the directory cache (dirview.h)
// and the path resolver use them.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos {

// Whether a code-page byte may appear in an 8.3 name part.
bool is_dos_name_char(std::uint8_t byte);

// Whether text (code page, already upper-cased) is a valid 8.3 name:
// 1-8 name characters, optionally a dot and 1-3 extension characters.
bool is_valid_83(const std::string& name);

// Upper-cased code-page form of a UTF-8 host name; false when a character
// has no byte in the code page or the UTF-8 is malformed.
bool host_name_upper(std::uint16_t code_page, const std::string& host, std::string* upper_ret);

// Upper-cases code-page text.
std::string upper_text(std::uint16_t code_page, const std::string& text);

// DOS names of a directory's host names, which must be sorted in byte
// order and unique; (*dos_ret)[i] is the name of hosts[i]. With `keep`
// (host name -> DOS name given to it earlier), an entry keeps its earlier
// name first, before the rules above, as long as no other kept entry that
// comes earlier holds it; the rules then name the rest around them.
void assign_dos_names(std::uint16_t code_page, const std::vector<std::string>& hosts,
                      std::vector<std::string>* dos_ret,
                      const std::unordered_map<std::string, std::string>* keep = nullptr);

// The 8.3 name DOS makes of a typed new name (code page): upper-cased, the
// name part cut to 8 and the extension to 3 characters as DOS does. False
// when it has characters DOS forbids, several dots, or no name part.
bool make_new_dos_name(std::uint16_t code_page, const std::string& typed, std::string* name_ret);

// Whether a typed component contains wildcards.
bool has_wildcards(const std::string& text);

// DOS wildcard match of an upper-cased 8.3 name (or "." / "..") against a
// pattern, in the 11-character form of DOS's directory search: "*" fills
// the rest of its part with "?", "?" matches any character or the blank
// padding. The pattern is upper-cased by the caller.
bool dos_wildcard_match(const std::string& pattern, const std::string& name);

}  // namespace dos
