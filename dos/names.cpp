/*
 * Turns host names into 8.3 names and matches such names against wildcard patterns. A host name is
 * converted to the code page and upper-cased, and if the result is a valid 8.3 name it is used as
 * it is; otherwise an alias is built from pieces of the name and a hash of its bytes. The
 * directory-wide assignment runs these steps over a sorted list and settles clashes through one
 * set of taken names. Matching is separate: pattern and name are both laid out in 11 fixed columns
 * and compared column by column. No state is kept between calls.
 */
#include "dos/names.h"

#include <cstring>
#include <unordered_set>

#include "dos/codepage.h"

namespace dos {
namespace {

// The alias form of one part of a host name: each character upper-cased
// in the code page, "_" for one the page lacks or DOS forbids (malformed
// UTF-8 counts one "_" a byte), at most `limit` of them.
std::string alias_part(std::uint16_t code_page, const std::string& utf8, std::size_t limit) {
  // Converted before the cut, so that the limit counts code-page characters and a multi-byte UTF-8
  // character is not split.
  std::string out = utf8_to_code_page_lossy(code_page, utf8.data(), utf8.size(), '_');
  if (out.size() > limit) out.resize(limit);
  for (char& c : out) {
    std::uint8_t b = upper_case(code_page, static_cast<std::uint8_t>(c));
    c = static_cast<char>(b == '.' || !is_dos_name_char(b) ? '_' : b);
  }
  return out;
}

// Splits at the first dot, so "A.B.C" leaves "B.C" as the extension; the callers detect a second
// dot by finding it there.
void split_83(const std::string& name, std::string* base, std::string* ext) {
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) {
    *base = name;
    ext->clear();
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

// The 11-character directory form: name padded to 8, extension to 3.
std::string fcb_form(const std::string& name) {
  std::string out(11, ' ');
  // Split at the dot, these two would have an empty base and lose their dots.
  if (name == "." || name == "..") {
    out.replace(0, name.size(), name);
    return out;
  }
  std::string base, ext;
  split_83(name, &base, &ext);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) out[i] = base[i];
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = ext[i];
  return out;
}

std::string fcb_pattern(const std::string& pattern) {
  std::string out(11, ' ');
  std::size_t dot = pattern.rfind('.');
  std::string base = dot == std::string::npos ? pattern : pattern.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : pattern.substr(dot + 1);
  auto fill = [&](const std::string& part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

bool is_dos_name_char(std::uint8_t b) {
  // Zero has to be rejected before the search, because strchr would find it as the string's
  // terminator.
  if (b <= 0x20 || b == 0x7F) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", b) == nullptr;
}

bool is_valid_83(const std::string& name) {
  std::string base, ext;
  split_83(name, &base, &ext);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // Rejects a trailing dot: "NAME." splits into a good base and an empty extension, which would
  // otherwise pass.
  if (name.find('.') != std::string::npos && ext.empty()) return false;
  for (char c : base)
    if (!is_dos_name_char(static_cast<std::uint8_t>(c))) return false;
  for (char c : ext)
    if (!is_dos_name_char(static_cast<std::uint8_t>(c))) return false;
  return true;
}

std::string upper_text(std::uint16_t code_page, const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(upper_case(code_page, static_cast<std::uint8_t>(c)));
  return out;
}

bool host_name_upper(std::uint16_t code_page, const std::string& host, std::string* upper_ret) {
  std::string cp;
  if (!utf8_to_code_page(code_page, host.data(), host.size(), &cp)) return false;
  *upper_ret = upper_text(code_page, cp);
  return true;
}

std::uint32_t fnv1a_32(const void* data, std::size_t len, std::uint32_t hash) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < len; ++i) {
    hash ^= p[i];
    hash *= FNV_PRIME;
  }
  return hash;
}

std::string hash_alias(std::uint16_t code_page, const std::string& host, unsigned round) {
  std::uint32_t hash = fnv1a_32(host.data(), host.size());
  static const unsigned char ONE = 1;
  for (unsigned r = 0; r < round; ++r) hash = fnv1a_32(&ONE, 1, hash);
  char digits[ALIAS_HASH_DIGITS];
  std::uint32_t value = hash % ALIAS_HASH_RANGE;
  // Filled from the right with leading zeros, so the width is fixed: a value of 37 gives "00011".
  for (int i = ALIAS_HASH_DIGITS - 1; i >= 0; --i) {
    digits[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
    value /= 36;
  }
  // The hash above covers the full name, but the visible pieces skip leading dots: ".bashrc" gives
  // BA~ and five digits with no extension, and a name of dots alone starts with "~".
  std::size_t start = host.find_first_not_of('.');
  std::string rest = start == std::string::npos ? std::string() : host.substr(start);
  std::size_t dot = rest.rfind('.');
  std::string alias = alias_part(code_page, dot == std::string::npos ? rest : rest.substr(0, dot), 2);
  alias += '~';
  alias.append(digits, ALIAS_HASH_DIGITS);
  if (dot != std::string::npos) {
    std::string ext = alias_part(code_page, rest.substr(dot + 1), 3);
    if (!ext.empty()) alias += "." + ext;
  }
  return alias;
}

bool natural_dos_name(std::uint16_t code_page, const std::string& host, std::string* name_ret) {
  std::string upper;
  if (host_name_upper(code_page, host, &upper) && is_valid_83(upper)) {
    *name_ret = upper;
    return true;
  }
  *name_ret = hash_alias(code_page, host, 0);
  return false;
}

void assign_dos_names(std::uint16_t code_page, const std::vector<std::string>& hosts,
                      std::vector<std::string>* dos_ret,
                      const std::unordered_map<std::string, std::string>* keep,
                      const std::vector<std::string>* reserved) {
  std::vector<std::string>& dos = *dos_ret;
  // An empty string marks an entry still without a name; the later passes skip those already
  // filled.
  dos.assign(hosts.size(), std::string());
  std::unordered_set<std::string> taken;
  taken.reserve(hosts.size() * 2);
  if (reserved != nullptr) taken.insert(reserved->begin(), reserved->end());
  if (keep != nullptr && !keep->empty()) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      auto it = keep->find(hosts[i]);
      // The insert both tests and claims the name, so it stands last: a kept name that fails
      // validation must not be marked as taken.
      if (it != keep->end() && is_valid_83(it->second) && taken.insert(it->second).second)
        dos[i] = it->second;
    }
  }
  // Real names before any alias, so that an alias never takes one.
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!dos[i].empty()) continue;
    std::string upper;
    if (host_name_upper(code_page, hosts[i], &upper) && is_valid_83(upper) &&
        taken.insert(upper).second)
      dos[i] = upper;
  }
  // With "Read.me" and "read.me", the first has taken READ.ME by now and the second gets an RE~
  // alias ending in .ME here.
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!dos[i].empty()) continue;
    for (unsigned round = 0;; ++round) {
      std::string alias = hash_alias(code_page, hosts[i], round);
      if (taken.insert(alias).second) {
        dos[i] = std::move(alias);
        break;
      }
    }
  }
}

bool make_new_dos_name(std::uint16_t code_page, const std::string& typed, std::string* name_ret) {
  std::string upper = upper_text(code_page, typed);
  std::string base, ext;
  split_83(upper, &base, &ext);
  // Tested before the cut to three characters, which could remove the second dot: "A.BCD.E" would
  // pass as "A.BCD".
  if (ext.find('.') != std::string::npos) return false;
  if (base.empty()) return false;
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  // A typed trailing dot is dropped here, so "FILE." becomes "FILE"; "longfilename.text" becomes
  // "LONGFILE.TEX".
  std::string name = ext.empty() ? base : base + "." + ext;
  if (!is_valid_83(name)) return false;
  *name_ret = name;
  return true;
}

bool has_wildcards(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

// Blank padding takes part in the comparison, so "A?.TXT" matches "A.TXT" as well as "AB.TXT",
// while "A.TXT" does not match "AB.TXT".
bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
  std::string p = fcb_pattern(pattern);
  std::string n = fcb_form(name);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

}  // namespace dos
