/*
 * Checks how host file names become DOS 8.3 names, which names a program may create and how
 * wildcards match. For one directory, assign_dos_names takes the sorted host names and returns the
 * DOS names in the same order. A name that fits 8.3 once upper-cased keeps that form; another gets
 * an alias of up to two leading characters, a tilde, five base-36 digits of a hash and up to three
 * characters of extension. The hash comes from the host name alone, so siblings matter only when
 * two names clash.
 */
#include "dos/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codepage.h"

namespace {

// The name ending in "()" has nine characters and is refused for its length; without the last one
// it is eight long and valid. Bytes above 0x7F are allowed as code page letters, but 0x7F itself
// is not.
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

// Sorts its own copy, because clashes are settled in byte order. Result i belongs to sorted host
// i, so a caller that passes several names must sort its own list to match them up.
std::vector<std::string> names_of(std::uint16_t cp, std::vector<std::string> hosts) {
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> dos_names;
  dos::assign_dos_names(cp, hosts, &dos_names);
  return dos_names;
}

TEST(Names, Fnv1aOfKnownTexts) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
  for (const Case& c : cases) EXPECT_EQ(dos::fnv1a_32(c.text, std::strlen(c.text)), c.hash) << c.text;
  // Continuing a hash is hashing the joined bytes.
  EXPECT_EQ(dos::fnv1a_32("bar", 3, dos::fnv1a_32("foo", 3)), 0xBF9CF968u);
}

// The aliases below were worked out by hand from the rule (FNV-1a of the
// host name's bytes, modulo 36^5, in base 36), not taken from this code.
TEST(Names, AliasesOfADirectory) {
  // "longfilename.text" gives LO, a tilde, RKU8N and the extension cut to TEX. "..." has no usable
  // characters, so its alias begins with the tilde. The hash keeps the case of the host name,
  // which is why ReadMe.txt and readme.txt get different digits. Capitals sort before small
  // letters, so README.TXT is first of the three and keeps the plain name. pair-63459 and
  // pair-96086 both arrive at SZ2ZD; the first keeps it and the second moves on to 0FJ7S, though
  // alone it would have had SZ2ZD.
  std::vector<AliasCase> cases = {
      {"plain names upper-cased", 866, {{"readme.txt", "README.TXT"}, {"Makefile", "MAKEFILE"}}},
      {"long name", 866, {{"longfilename.text", "LO~RKU8N.TEX"}}},
      {"several dots use the last extension", 866,
       {{"archive.tar.gz", "AR~VIBY7.GZ"}, {"Makefile.am.in", "MA~99W5W.IN"}}},
      {"leading dots", 866, {{".bashrc", "BA~VSMUW"}, {".x.conf", "X~50NR5.CON"}, {"...", "~ZI049"}}},
      {"short parts give fewer characters", 866, {{"a.verylongext", "A~C93AN.VER"}}},
      {"forbidden characters count as _", 866,
       {{"a+b,c.txt", "A_~NP6KU.TXT"}, {"my file.doc", "MY~4EJQV.DOC"}, {"x.c++", "X~TKWDI.C__"}}},
      {"case clash: first in byte order keeps the name", 866,
       {{"README.TXT", "README.TXT"}, {"ReadMe.txt", "RE~BRGHT.TXT"}, {"readme.txt", "RE~QLBGH.TXT"}}},
      {"similar names differ", 866,
       {{"longfilename1.txt", "LO~TMHSB.TXT"}, {"longfilename2.txt", "LO~IGF1E.TXT"},
        {"longfilename3.doc", "LO~AHUB3.DOC"}}},
      {"an alias held by a real entry: the hash goes on", 866,
       {{"LO~0SCKO.TXT", "LO~0SCKO.TXT"}, {"longfilename.txt", "LO~W75L7.TXT"}}},
      {"colliding aliases: the first in byte order keeps it", 866,
       {{"pair-63459.txt", "PA~SZ2ZD.TXT"}, {"pair-96086.txt", "PA~0FJ7S.TXT"}}},
      {"a collider alone has its own alias", 866, {{"pair-96086.txt", "PA~SZ2ZD.TXT"}}},
      {"Cyrillic in 866 is a real name", 866, {{"привет.txt", "\x8F\x90\x88\x82\x85\x92.TXT"}}},
      {"Cyrillic in 437 is not representable", 437, {{"привет.txt", "__~D6NTL.TXT"}}},
      {"unrepresentable characters count as _", 866, {{"naïve€.txt", "NA~EWD5V.TXT"}}},
      {"name with invalid UTF-8", 866, {{"bad\xFFname", "BA~4AOX2"}}},
  };
  for (const AliasCase& c : cases) {
    // Sorting the pairs orders them by host name, so sorted[i] holds the expected name for
    // hosts[i] after names_of has sorted the list again.
    auto sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> hosts;
    for (const auto& [h, d] : sorted) hosts.push_back(h);
    std::vector<std::string> dos_names = names_of(c.cp, hosts);
    for (std::size_t i = 0; i < hosts.size(); ++i)
      EXPECT_EQ(dos_names[i], sorted[i].second) << c.title << ": " << hosts[i];
  }
}

// An alias depends on its host name alone: whatever else the directory
// holds (short of a collision or a case twin), each name keeps it.
TEST(Names, AliasIsTheSameWhateverTheSiblings) {
  const std::vector<std::string> names = {"aspeed-lpc-ctrl.h", "aspeed-p2a-ctrl.h", "netfilter_a",
                                          "netfilter_b", "Long File Name.text", ".hidden"};
  std::vector<std::string> alone;
  // The reference alias comes from a directory that holds this one name, so no sibling can have
  // influenced it.
  for (const std::string& n : names) alone.push_back(names_of(866, {n})[0]);
  struct Case {
    const char* title;
    std::vector<std::string> siblings;
  } cases[] = {
      {"none", {}},
      {"earlier and later siblings", {"aspeed-abc.h", "netfilter_0", "zzz-last-one.c", "AAA first.txt"}},
      {"many similar names", {"aspeed-1.h", "aspeed-2.h", "aspeed-3.h", "aspeed-4.h", "aspeed-5.h"}},
      {"real 8.3 names", {"ASPEED.H", "netfilt.h", "README"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> hosts = c.siblings;
    hosts.insert(hosts.end(), names.begin(), names.end());
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> dos_names = names_of(866, hosts);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Siblings shift the positions in the sorted list, so each name is looked up again before
      // its alias is compared.
      auto at = std::find(hosts.begin(), hosts.end(), names[i]) - hosts.begin();
      EXPECT_EQ(dos_names[static_cast<std::size_t>(at)], alone[i]) << c.title << ": " << names[i];
    }
  }
}

// Many long names of one basis (where numbered aliases had to shrink the
// basis) all get distinct valid aliases of the same form.
TEST(Names, LongNamesOfOneBasisGetDistinctAliases) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i) hosts.push_back("verylongname" + std::string(1, static_cast<char>('a' + i)));
  std::vector<std::string> dos_names = names_of(866, hosts);
  for (const std::string& n : dos_names) {
    EXPECT_EQ(n.substr(0, 3), "VE~") << n;
    // Two letters, the tilde and five digits fill the eight places exactly, and without a dot in
    // the host name there is no extension.
    EXPECT_EQ(n.size(), 8u) << n;
    EXPECT_TRUE(dos::is_valid_83(n)) << n;
  }
  std::sort(dos_names.begin(), dos_names.end());
  // After sorting, equal names would be neighbours, so finding no equal pair means that all are
  // distinct.
  EXPECT_EQ(std::adjacent_find(dos_names.begin(), dos_names.end()), dos_names.end());
  EXPECT_EQ(names_of(866, {"verylongname"})[0], "VE~WRXV0");  // worked out by hand
}

TEST(Names, AliasesAreUniqueAndStableInALargeDirectory) {
  std::vector<std::string> hosts;
  // All 3000 names share DO and TEX, so only the five digits tell them apart. Those have 36^5 =
  // 60,466,176 values, and about 4.5 million pairs of names give some 0.07 expected collisions.
  for (int i = 0; i < 3000; ++i) hosts.push_back("document number " + std::to_string(i) + ".text");
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> first, second;
  dos::assign_dos_names(866, hosts, &first);
  // A second call must not treat the names given out by the first as taken; equal results show
  // that no such state is carried over.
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
    // The null test matters when a name that should be refused is accepted: the check above has
    // then failed already, and a null pointer must not be compared with a string.
    if (ok && c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.typed;
    }
  }
}

// Base and extension are matched separately. A question mark also matches a missing character at
// the end of a part, so "A?.TXT" takes A.TXT and AB.TXT but not ABC.TXT. A pattern without an
// extension, "*" or "*.", matches only names without one, while "*.*" matches names with or
// without an extension and the two dot entries as well.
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
