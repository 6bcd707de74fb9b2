#include "dos/names.h"

#include <cstring>
#include <map>
#include <unordered_set>

#include "dos/codepage.h"

namespace dos {
namespace {

// Valid characters of one UTF-8 text in the code page, upper-cased;
// unrepresentable, forbidden and blank characters are dropped.
std::string valid_chars(std::uint16_t code_page, const std::string& utf8) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t ch;
    int n = decode_utf8(s + i, utf8.size() - i, &ch);
    if (n <= 0) {
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(n);
    std::uint8_t b;
    if (!unicode_to_code_page(code_page, ch, &b)) continue;
    b = upper_case(code_page, b);
    if (b == '.' || !is_dos_name_char(b)) continue;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string alias_for(const std::string& basis, const std::string& ext, unsigned n) {
  std::string digits = std::to_string(n);
  std::size_t keep = 8 - 1 - digits.size();
  std::string alias = basis.substr(0, keep) + "~" + digits;
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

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
  if (b <= 0x20 || b == 0x7F) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", b) == nullptr;
}

bool is_valid_83(const std::string& name) {
  std::string base, ext;
  split_83(name, &base, &ext);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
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

void assign_dos_names(std::uint16_t code_page, const std::vector<std::string>& hosts,
                      std::vector<std::string>* dos_ret,
                      const std::unordered_map<std::string, std::string>* keep) {
  std::vector<std::string>& dos = *dos_ret;
  dos.assign(hosts.size(), std::string());
  std::unordered_set<std::string> taken;
  taken.reserve(hosts.size() * 2);
  if (keep != nullptr && !keep->empty()) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      auto it = keep->find(hosts[i]);
      if (it != keep->end() && is_valid_83(it->second) && taken.insert(it->second).second)
        dos[i] = it->second;
    }
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!dos[i].empty()) continue;
    std::string upper;
    if (host_name_upper(code_page, hosts[i], &upper) && is_valid_83(upper) &&
        taken.insert(upper).second)
      dos[i] = upper;
  }
  std::map<std::string, unsigned> next_number;  // by BASIS.EXT
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!dos[i].empty()) continue;
    const std::string& h = hosts[i];
    std::size_t start = h.find_first_not_of('.');
    std::string rest = start == std::string::npos ? std::string() : h.substr(start);
    std::size_t dot = rest.rfind('.');
    std::string basis = valid_chars(code_page, dot == std::string::npos ? rest : rest.substr(0, dot));
    std::string ext = dot == std::string::npos ? std::string() : valid_chars(code_page, rest.substr(dot + 1));
    if (basis.size() > 6) basis.resize(6);
    if (ext.size() > 3) ext.resize(3);
    if (basis.empty()) basis = "_";
    unsigned& n = next_number[basis + "." + ext];
    if (n == 0) n = 1;
    std::string alias = alias_for(basis, ext, n);
    while (!taken.insert(alias).second) alias = alias_for(basis, ext, ++n);
    ++n;
    dos[i] = alias;
  }
}

bool make_new_dos_name(std::uint16_t code_page, const std::string& typed, std::string* name_ret) {
  std::string upper = upper_text(code_page, typed);
  std::string base, ext;
  split_83(upper, &base, &ext);
  if (ext.find('.') != std::string::npos) return false;
  if (base.empty()) return false;
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  std::string name = ext.empty() ? base : base + "." + ext;
  if (!is_valid_83(name)) return false;
  *name_ret = name;
  return true;
}

bool has_wildcards(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
  std::string p = fcb_pattern(pattern);
  std::string n = fcb_form(name);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

}  // namespace dos
