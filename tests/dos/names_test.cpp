#include "dos/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/codepage.h"

namespace {

TEST(Names, ValidEightDotThree) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"README.TXT", true}, {"A", true},          {"ABCDEFGH.IJK", true}, {"ABCDEFGHI", false},
      {"A.BCDE", false},    {"A.B.C", false},     {".PROFILE", false},    {"A.", false},
      {"A B", false},       {"A+B", false},       {"A,B", false},         {"A;B", false},
      {"A=B", false},       {"A[B]", false},      {"A*", false},          {"A?", false},
      {"~$!#%&'()", false}, {"~$!#%&'(", true},   {"@-_{}^`", true},      {"\x8F\x90", true},
      {"", false},          {"A\x7F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::is_valid_83(c.name), c.valid) << c.name;
}

// Each row: host names of one directory (any order) and the DOS name
// expected for each of them.
struct AliasCase {
  const char* title;
  std::uint16_t cp;
  std::vector<std::pair<std::string, std::string>> names;  // host -> DOS
};

TEST(Names, AliasesOfADirectory) {
  std::vector<AliasCase> cases = {
      {"plain names upper-cased", 866, {{"readme.txt", "README.TXT"}, {"Makefile", "MAKEFILE"}}},
      {"long name", 866, {{"longfilename.text", "LONGFI~1.TEX"}}},
      {"several dots use the last extension", 866, {{"archive.tar.gz", "ARCHIV~1.GZ"}}},
      {"leading dot", 866, {{".bashrc", "BASHRC~1"}, {".x.conf", "X~1.CON"}}},
      {"forbidden characters dropped", 866, {{"a+b,c.txt", "ABC~1.TXT"}, {"my file.doc", "MYFILE~1.DOC"}}},
      {"case clash: first in byte order keeps the name", 866,
       {{"README.TXT", "README.TXT"}, {"ReadMe.txt", "README~1.TXT"}, {"readme.txt", "README~2.TXT"}}},
      {"counter per basis", 866,
       {{"longfilename1.txt", "LONGFI~1.TXT"}, {"longfilename2.txt", "LONGFI~2.TXT"},
        {"longfilename3.doc", "LONGFI~1.DOC"}}},
      {"an alias held by a real entry is skipped", 866,
       {{"LONGFI~1.TXT", "LONGFI~1.TXT"}, {"longfilename.txt", "LONGFI~2.TXT"}}},
      {"Cyrillic in 866 is a real name", 866, {{"привет.txt", "\x8F\x90\x88\x82\x85\x92.TXT"}}},
      {"Cyrillic in 437 has no valid characters", 437, {{"привет.txt", "_~1.TXT"}}},
      {"unrepresentable characters skipped", 866, {{"naïve€.txt", "NAVE~1.TXT"}}},
      {"name with invalid UTF-8", 866, {{"bad\xFFname", "BADNAM~1"}}},
  };
  for (const AliasCase& c : cases) {
    auto sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> hosts;
    for (const auto& [h, d] : sorted) hosts.push_back(h);
    std::vector<std::string> dos_names;
    dos::assign_dos_names(c.cp, hosts, &dos_names);
    for (std::size_t i = 0; i < hosts.size(); ++i)
      EXPECT_EQ(dos_names[i], sorted[i].second) << c.title << ": " << hosts[i];
  }
}

TEST(Names, BasisShrinksWhenTheNumberGrows) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i) hosts.push_back("verylongname" + std::string(1, static_cast<char>('a' + i)));
  std::vector<std::string> dos_names;
  dos::assign_dos_names(866, hosts, &dos_names);
  EXPECT_EQ(dos_names[0], "VERYLO~1");
  EXPECT_EQ(dos_names[8], "VERYLO~9");
  EXPECT_EQ(dos_names[9], "VERYL~10");
  EXPECT_EQ(dos_names[11], "VERYL~12");
}

TEST(Names, AliasesAreUniqueAndStableInALargeDirectory) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 3000; ++i) hosts.push_back("document number " + std::to_string(i) + ".text");
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> first, second;
  dos::assign_dos_names(866, hosts, &first);
  dos::assign_dos_names(866, hosts, &second);
  EXPECT_EQ(first, second);
  std::vector<std::string> unique = first;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
  for (const std::string& n : first) EXPECT_TRUE(dos::is_valid_83(n)) << n;
}

TEST(Names, NewNamesAreTruncatedAsDosDoes) {
  struct Case {
    const char* typed;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"readme.txt", "README.TXT"}, {"VERYLONGNAME.TEXT", "VERYLONG.TEX"}, {"a", "A"},
      {"a.b.c", nullptr},           {"a+b", nullptr},                      {".txt", nullptr},
      {"a b", nullptr},             {"", nullptr},                         {"\xA0\xE0.txt", "\x80\x90.TXT"},
  };
  for (const Case& c : cases) {
    std::string name;
    bool ok = dos::make_new_dos_name(866, c.typed, &name);
    EXPECT_EQ(ok, c.name != nullptr) << c.typed;
    if (ok && c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.typed;
    }
  }
}

TEST(Names, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true}, {"*.*", "MAKEFILE", true},   {"*.*", ".", true},
      {"*.*", "..", true},         {"*", "MAKEFILE", true},     {"*", "README.TXT", false},
      {"*.TXT", "README.TXT", true}, {"*.TXT", "README.DOC", false}, {"R*.T*", "README.TXT", true},
      {"A?.TXT", "A.TXT", true},   {"A?.TXT", "AB.TXT", true},  {"A?.TXT", "ABC.TXT", false},
      {"A*B.TXT", "AXX.TXT", true},  // DOS ignores what follows a star
      {"README.TXT", "README.TXT", true}, {"????????.???", "X", true}, {"*.", "X", true},
      {"*.", "X.Y", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
