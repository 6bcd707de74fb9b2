// Members read out of archives made at test time by the system's zip and
// LZH archivers, against the bytes that went in.
#include "docpeek/members/member_extract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace docpeek {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Owns a fresh folder under /tmp for the life of the object. The destructor removes it with all
// its contents, so a test that returns early on a failed ASSERT still cleans up.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/members_test.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The stream closes when the function returns, so a command started afterwards finds the whole
// file on disk.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the raw std::system status, with 0 for success. The && keeps the command from running
// elsewhere if cd fails.
int run(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

// Repeatable compressible text: the same seed gives the same bytes. The index comes from the upper
// bits of x, as the low bits of such a generator repeat quickly. Seed 1 first gives x =
// 1103527590, x >> 16 = 16838, and 16838 % 21 = 17, the 'o' of "fox". The modulus 21 is the
// string's length without its terminating zero.
Bytes text_bytes(std::size_t n, unsigned seed) {
  Bytes b(n);
  unsigned x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>("the quick brown fox \n"[(x >> 16) % 21]);
  }
  return b;
}

// Little-endian, as ZIP stores its numbers: 78 56 34 12 gives 0x12345678. The top byte is cast
// before its shift so that it can't run into the sign bit of an int.
std::uint32_t get32(const Bytes& b, std::size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
}

// The central directory's entries in order: local header offset and sizes.
std::vector<MemberRef> zip_members(const Bytes& zip) {
  std::vector<MemberRef> refs;
  // A central directory entry has 46 fixed bytes, so this bound keeps the furthest read, at i +
  // 45, inside the archive.
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (zip[i] != 'P' || zip[i + 1] != 'K' || zip[i + 2] != 1 || zip[i + 3] != 2) continue;
    // The sizes are taken from the central directory because a streamed archive's local headers
    // may hold zeros there.
    MemberRef r{ARCHIVE_ZIP, get32(zip, i + 42), static_cast<std::uint32_t>(refs.size()),
                get32(zip, i + 20), get32(zip, i + 24)};
    refs.push_back(r);
  }
  return refs;
}

struct Collected {
  Bytes bytes;
};
// Appends, since a member may arrive in several pieces. The context is the Collected that
// extract() puts into its MemberOutput.
int collect(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto* c = static_cast<Collected*>(context);
  c->bytes.insert(c->bytes.end(), bytes, bytes + count);
  return 0;
}

// The default limit is the largest 64-bit value, so in effect none. *out is replaced even when
// extraction fails, and then holds whatever was delivered before the failure.
int extract(const Bytes& archive, const MemberRef& ref, Bytes* out, std::string* method,
            std::uint64_t limit = ~std::uint64_t{0}) {
  MemoryArchive mem{archive.data(), archive.size()};
  const ArchiveInput input = memory_archive_input(&mem);
  Collected c;
  const MemberOutput output{&c, collect};
  const int r = extract_member(input, ref, limit, output, method);
  *out = c.bytes;
  return r;
}

TEST(MemberExtract, ZipMembersOfEveryWriterMode) {
  if (!have("zip")) GTEST_SKIP() << "zip is not installed";
  // In the streamed case zip writes to a pipe and can't seek back to fill in the local header, so
  // sizes and CRC follow the data in a descriptor.
  struct Case {
    const char* name;
    const char* command;  // makes a.zip from the files one.txt and two.txt
  } cases[] = {
      {"deflated", "zip -q a.zip one.txt two.txt"},
      {"stored", "zip -q -0 a.zip one.txt two.txt"},
      {"bzip2 (through libarchive)", "zip -q -Z bzip2 a.zip one.txt two.txt"},
      {"streamed with descriptors", "sh -c 'zip -q - one.txt two.txt | cat > a.zip'"},
  };
  const Bytes one = text_bytes(150000, 1), two = text_bytes(777, 2);
  for (const Case& c : cases) {
    // A new folder for each case: zip would otherwise update the a.zip of the case before and keep
    // its entries.
    TempDir dir;
    write_bytes(dir.path / "one.txt", one);
    write_bytes(dir.path / "two.txt", two);
    run(dir.path, c.command);
    const Bytes zip = read_bytes(dir.path / "a.zip");
    const std::vector<MemberRef> refs = zip_members(zip);
    ASSERT_GE(refs.size(), 1u) << c.name;
    Bytes got;
    std::string method;
    ASSERT_EQ(extract(zip, refs[0], &got, &method), MEMBER_OK) << c.name;
    EXPECT_EQ(got, one) << c.name;
    if (refs.size() >= 2) {
      ASSERT_EQ(extract(zip, refs[1], &got, &method), MEMBER_OK) << c.name;
      EXPECT_EQ(got, two) << c.name;
    }
  }
}

TEST(MemberExtract, DamageEncryptionAndLimitAreReported) {
  if (!have("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  const Bytes one = text_bytes(50000, 3);
  write_bytes(dir.path / "one.txt", one);
  run(dir.path, "zip -q a.zip one.txt && zip -q -P secret e.zip one.txt");
  const Bytes zip = read_bytes(dir.path / "a.zip");
  const MemberRef ref = zip_members(zip).at(0);
  Bytes got;
  std::string method;

  // The limit is inclusive: 49999 refuses this 50000-byte member and 50000 lets it through.
  EXPECT_EQ(extract(zip, ref, &got, &method, one.size() - 1), MEMBER_ETOO_LARGE);
  EXPECT_EQ(extract(zip, ref, &got, &method, one.size()), MEMBER_OK);

  Bytes flipped = zip;
  // 30 is the local header's fixed part and 7 the length of "one.txt"; 200 more bytes pass any
  // extra field that zip adds.
  flipped[ref.header_offset + 30 + 7 + 200] ^= 0x20;  // inside the deflated data
  EXPECT_EQ(extract(flipped, ref, &got, &method), MEMBER_EDAMAGED);

  // The cut also drops the central directory, but ref was read from the whole archive and still
  // points at the local header.
  Bytes cut(zip.begin(), zip.begin() + static_cast<long>(ref.header_offset + 30 + 7 + 100));
  EXPECT_EQ(extract(cut, ref, &got, &method), MEMBER_EDAMAGED);

  MemberRef wrong = ref;
  // One byte further on, the local header's signature no longer matches.
  wrong.header_offset += 1;
  EXPECT_EQ(extract(zip, wrong, &got, &method), MEMBER_EDAMAGED);

  const Bytes enc = read_bytes(dir.path / "e.zip");
  // Emptied so that the name checked below must come from this call.
  method.clear();
  EXPECT_EQ(extract(enc, zip_members(enc).at(0), &got, &method), MEMBER_EUNSUPPORTED);
  EXPECT_EQ(method, "Encrypted");
}

TEST(MemberExtract, LzhMembersThroughLibarchive) {
  if (!have("jlha")) GTEST_SKIP() << "jlha (an LZH writer) is not installed";
  TempDir dir;
  const Bytes one = text_bytes(40000, 4), two = text_bytes(5000, 5);
  write_bytes(dir.path / "one.txt", one);
  write_bytes(dir.path / "two.txt", two);
  ASSERT_EQ(run(dir.path, "jlha a a.lzh one.txt two.txt"), 0);
  const Bytes lzh = read_bytes(dir.path / "a.lzh");
  Bytes got;
  std::string method;
  // An LZH member is chosen by its position alone; offset and sizes stay 0. The second is read
  // before the first, so neither call can depend on the other, and position 2 lies past the two
  // members.
  ASSERT_EQ(extract(lzh, MemberRef{ARCHIVE_LZH, 0, 1, 0, 0}, &got, &method), MEMBER_OK);
  EXPECT_EQ(got, two);
  ASSERT_EQ(extract(lzh, MemberRef{ARCHIVE_LZH, 0, 0, 0, 0}, &got, &method), MEMBER_OK);
  EXPECT_EQ(got, one);
  EXPECT_EQ(extract(lzh, MemberRef{ARCHIVE_LZH, 0, 2, 0, 0}, &got, &method), MEMBER_ENOT_FOUND);
}

TEST(MemberExtract, ArcAndArjHaveNoReader) {
  const Bytes nothing(64, 0);
  Bytes got;
  // A preset value shows that a refused kind leaves the caller's string untouched.
  std::string method = "kept";
  for (ArchiveKind kind : {ARCHIVE_ARC, ARCHIVE_ARJ}) {
    EXPECT_EQ(extract(nothing, MemberRef{kind, 0, 0, 0, 0}, &got, &method), MEMBER_EUNSUPPORTED);
    EXPECT_EQ(method, "kept");
  }
}

}  // namespace
}  // namespace docpeek
