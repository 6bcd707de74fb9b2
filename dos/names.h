// 8.3 names: validity, the upper-cased DOS form of host names, the stable
// aliases of one directory, and DOS wildcard matching.
//
// Algorithm (names of one directory): the host names are taken in byte
// order. First, every name whose upper-cased code-page form is a valid 8.3
// name keeps that form, unless an earlier name already holds it (a case
// twin). Every other name gets an alias that depends on that host name
// alone, BB~HHHHH.EXT: BB is the first two characters of the name before
// its last dot (leading dots skipped), EXT the first three of its last
// extension, each upper-cased in the code page, "_" for a character the
// page lacks or DOS forbids (fewer when the part is shorter; no dot when
// there is no extension); HHHHH is the 32-bit FNV-1a hash of the host
// name's bytes, modulo 36^5, as five digits 0-9A-Z. When an earlier name
// of the directory (or a real 8.3 name) holds that alias, the hash is
// continued over one more byte 1, and again, until the alias is free.
// So an alias never changes when other entries come and go, except in a
// collision or a case clash, which the first in byte order wins.
//
// These are pure functions over strings; the directory cache (dirview.h)
// and the path resolver use them.
#pragma once
#include <cstddef>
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

// FNV-1a, 32 bits, over bytes, continuing from `hash`.
constexpr std::uint32_t FNV_OFFSET = 0x811C9DC5u;
constexpr std::uint32_t FNV_PRIME = 0x01000193u;
std::uint32_t fnv1a_32(const void* data, std::size_t len, std::uint32_t hash = FNV_OFFSET);

// Digits of an alias's hash and the range they cover (36^5).
constexpr int ALIAS_HASH_DIGITS = 5;
constexpr std::uint32_t ALIAS_HASH_RANGE = 36u * 36u * 36u * 36u * 36u;

// The alias BB~HHHHH.EXT of a host name, with the hash continued over
// `round` bytes 1 (round 0 is the name's own alias).
std::string hash_alias(std::uint16_t code_page, const std::string& host, unsigned round);

// The name a host name has when nothing clashes with it: its upper-cased
// form when that is a valid 8.3 name (returns true), else its round-0
// alias (returns false).
bool natural_dos_name(std::uint16_t code_page, const std::string& host, std::string* name_ret);

// DOS names of a directory's host names, which must be sorted in byte
// order and unique; (*dos_ret)[i] is the name of hosts[i]. With `keep`
// (host name -> DOS name given to it earlier), an entry keeps its earlier
// name first, before the rules above, as long as no other kept entry that
// comes earlier holds it; the rules then name the rest around them. No
// entry gets a name in `reserved` (names that still stand for entries
// deleted earlier in the run).
void assign_dos_names(std::uint16_t code_page, const std::vector<std::string>& hosts,
                      std::vector<std::string>* dos_ret,
                      const std::unordered_map<std::string, std::string>* keep = nullptr,
                      const std::vector<std::string>* reserved = nullptr);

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
