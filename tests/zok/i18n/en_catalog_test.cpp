// The English catalog against the sources: every translatable text of zok
// (a "..."_tr or "..."_phrase literal) has a translation, and the catalog
// holds nothing that the program no longer says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compares two sets of keys taken from plain text: the entries of po/en.po and the suffixed
// literals found line by line under zok. Both sides pass through unescape, so they meet as bytes
// and an escape may be spelled differently in each. The first test looks the keys up in both
// directions; the second scans the same sources for the suffix 866 and accepts only ASCII there.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of the escapes that C++ literals and catalog strings share.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c >= '0' && c <= '7') {
      int value = 0;
      // Takes at most three octal digits, so "\0041" gives the byte 4 and then a plain '1'. The
      // loop stops one past the last digit, and the --i below makes up for the ++i of the outer
      // loop.
      for (int n = 0; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n, ++i)
        value = value * 8 + (text[i] - '0');
      --i;
      out += static_cast<char>(value);
    } else {
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
  }
  return out;
}

// Catalog entries: key ("context\004text" or "text") -> translation.
std::map<std::string, std::string> read_catalog(const std::string& po) {
  std::map<std::string, std::string> entries;
  // current is the field that continuation lines extend; it also tells which field came last, and
  // is null before the first one.
  std::string context, id, str, *current = nullptr;
  bool has_context = false;
  auto flush = [&] {
    // The header of a catalog has an empty msgid and is left out. Context "answer" with id "ВД"
    // becomes "answer\004ВД", the form that the source literals use.
    if (current != nullptr && !id.empty()) entries[has_context ? context + '\004' + id : id] = str;
    context.clear();
    id.clear();
    str.clear();
    has_context = false;
    current = nullptr;
  };
  std::istringstream lines(po);
  const std::regex field(R"re(^(msgctxt|msgid|msgstr) "(.*)"$)re");
  const std::regex more(R"re(^"(.*)"$)re");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, field)) {
      // A msgid opens a new entry only after a msgstr. After a msgctxt it belongs to the same
      // entry, and a flush there would lose the context.
      if (m[1] == "msgctxt" || (m[1] == "msgid" && current == &str)) flush();
      if (m[1] == "msgctxt") {
        has_context = true;
        current = &context;
      } else {
        current = m[1] == "msgid" ? &id : &str;
      }
      *current += unescape(m[2]);
    } else if (current != nullptr && std::regex_match(line, m, more)) {
      *current += unescape(m[1]);
    }
  }
  // No further field follows the last entry, so it is stored here.
  flush();
  return entries;
}

// Every literal with one of `suffixes` in the program's sources, with
// where it is.
std::map<std::string, std::string> read_source_keys(const std::filesystem::path& root,
                                                    const char* suffixes = "tr|phrase") {
  std::map<std::string, std::string> keys;
  // An escaped character is matched as a pair, so \" does not end the literal. The closing \b
  // refuses longer suffixes that merely begin with one of these.
  const std::regex literal(std::string(R"re("((?:[^"\\\n]|\\.)*)"_()re") + suffixes + R"re()\b)re");
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = file.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::istringstream lines(read_text(file.path()));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      const std::size_t code = line.find_first_not_of(" \t");
      if (code != std::string::npos && line.compare(code, 2, "//") == 0) continue;  // a comment
      // emplace keeps the first place of a text that occurs several times.
      for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it)
        keys.emplace(unescape((*it)[1]), file.path().string() + ":" + std::to_string(number));
    }
  }
  return keys;
}

TEST(EnglishCatalog, TranslatesEveryTextOfTheSourcesAndNothingElse) {
  const std::filesystem::path source = ZD_SOURCE_DIR;
  const std::map<std::string, std::string> catalog = read_catalog(read_text(source / "po" / "en.po"));
  const std::map<std::string, std::string> keys = read_source_keys(source / "zok");
  // A file that cannot be opened reads as empty text, and two empty maps would pass both loops
  // below.
  ASSERT_GT(catalog.size(), 60u) << "the catalog was not read";
  ASSERT_GT(keys.size(), 60u) << "the sources were not read";
  for (const auto& [key, where] : keys) {
    if (key.empty()) continue;  // the literal operators themselves
    if (key == "%s") continue;  // a message that is only its argument
    auto it = catalog.find(key);
    if (it == catalog.end()) {
      ADD_FAILURE() << where << ": \"" << key << "\" is not in po/en.po";
    } else {
      EXPECT_FALSE(it->second.empty()) << where << ": \"" << key << "\" has no translation";
    }
  }
  for (const auto& [key, translation] : catalog)
    EXPECT_TRUE(keys.count(key) != 0) << "po/en.po: \"" << key << "\" is said nowhere in the sources";
}

TEST(EnglishCatalog, NoRussianTextBypassesTheCatalog) {
  // A Russian literal made CP866 directly would be shown untranslated.
  const std::map<std::string, std::string> direct =
      read_source_keys(std::filesystem::path(ZD_SOURCE_DIR) / "zok", "866");
  for (const auto& [text, where] : direct) {
    bool ascii = true;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and count
    // as ASCII.
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    EXPECT_TRUE(ascii) << where << ": \"" << text << "\" is shown without its translation (use _tr)";
  }
}

}  // namespace
