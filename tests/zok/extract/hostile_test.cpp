// Crafted archives: traversal paths, drive letters, absurd counts and
// offsets, truncated or mis-summed catalogs, broken compressed data. Each
// gives a clear message, writes nothing outside the output directory and
// never crashes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zok/extract/run_zok.h"
#include "zok/archive/cipher.h"
#include "zok/archive/format.h"
#include "zok/codec/codec_stream.h"

namespace zok_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pushes the whole input through the codec selected by method and collects what comes out. The
// codec owns the buffer: on CODEC_NEED_INPUT buffer and count describe room to fill, on
// CODEC_OUTPUT_READY they describe bytes to take. An unavailable codec gives an empty result.
Bytes compress(const Bytes& input, int method) {
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  std::uint8_t* buffer = nullptr;
  std::uint32_t count = 0;
  zok::CodecStream* codec = zok::open_compressor(method, &buffer, &count, &limit);
  Bytes out;
  if (codec == nullptr) return out;
  std::size_t fed = 0;
  std::uint16_t state = zok::CODEC_NEED_INPUT;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      // Takes no more than what is left, so once the input is used up a further request is
      // answered with given = 0.
      std::size_t n = std::min<std::size_t>(count, input.size() - fed);
      if (n > 0) std::memcpy(buffer, input.data() + fed, n);
      fed += n;
      given = static_cast<std::uint32_t>(n);
    } else {
      out.insert(out.end(), buffer, buffer + count);
    }
    state = zok::codec_step(codec, &buffer, &count, given);
  }
  zok::close_codec(codec);
  return out;
}

// In build_archive the data becomes the block exactly as it stands, so it may also be a stream
// that was compressed beforehand.
struct Member {
  std::string path;  // stored directory + name
  std::string data;
};

// A stored-method archive (m = 4: a block per member, data as it is) with
// the given members, damaged as the arguments say.
Bytes build_archive(const std::vector<Member>& members, std::uint16_t count_override = 0,
                    std::uint32_t offset_bump = 0, bool bad_catalog_sum = false,
                    std::size_t cut_catalog = 0, std::uint32_t length_override = 0,
                    std::uint32_t piece_offset = 0, std::uint16_t fragment = 0, bool more = false) {
  // Room for the header is reserved first, so file.size() is already the absolute offset of
  // whatever is appended next; the first member's block starts at HEADER_SIZE.
  Bytes file(zok::HEADER_SIZE, 0);
  Bytes catalog;
  for (const Member& m : members) {
    zok::CatalogRecord r{};
    r.attributes = 0x20;
    r.time = 0x6000;
    r.date = 0x5521;
    r.block_stored = static_cast<std::uint32_t>(m.data.size());
    // Zero means no override. Any other value makes the recorded length disagree with the bytes
    // stored, for every member alike.
    r.length = length_override != 0 ? length_override : r.block_stored;
    // Must be read before the member's data is appended below, while the file's size is still the
    // start of this block.
    r.block_offset = static_cast<std::uint32_t>(file.size()) + offset_bump;
    // Both flags together make each member the sole one in its block, which is why the block size
    // and sum can be taken from its data alone.
    r.flags = zok::RECORD_FIRST_IN_BLOCK | zok::RECORD_LAST_IN_BLOCK;
    r.piece_offset = piece_offset;
    r.block_sum = zok::byte_sum(reinterpret_cast<const std::uint8_t*>(m.data.data()), m.data.size());
    std::uint8_t fixed[zok::RECORD_FIXED_SIZE];
    zok::encode_record(r, fixed);
    catalog.insert(catalog.end(), fixed, fixed + sizeof fixed);
    catalog.insert(catalog.end(), m.path.begin(), m.path.end());
    catalog.push_back(0);
    catalog.push_back(0);
    file.insert(file.end(), m.data.begin(), m.data.end());
  }
  Bytes packed = compress(catalog, zok::CATALOG_COMPRESSOR_METHOD);
  // The cut comes before catalog_sum is computed, so the sum still matches the shortened bytes and
  // the damage has to be noticed while unpacking. A cut as long as the catalog or longer is
  // ignored.
  if (cut_catalog != 0 && cut_catalog < packed.size()) packed.resize(packed.size() - cut_catalog);
  zok::ArchiveHeader h{};
  h.format = zok::HEADER_FORMAT_BYTE;
  // The 4 is the storing method; BrokenCompressedDataIsADamagedMember later rewrites this value
  // with 2 in its place.
  h.options = 4 | (1 << 4);
  h.record_count = count_override != 0 ? count_override : static_cast<std::uint16_t>(members.size());
  h.time = 0x6000;
  h.date = 0x5521;
  h.fragment = fragment;
  if (more) h.flags |= zok::HEADER_MORE_FRAGMENTS;
  h.catalog_offset = static_cast<std::uint32_t>(file.size());
  // The extra 1 is added before narrowing to 16 bits, so the result differs from the true sum even
  // when that is 0xFFFF and wraps to 0.
  h.catalog_sum = static_cast<std::uint16_t>(zok::byte_sum(packed.data(), packed.size()) +
                                             (bad_catalog_sum ? 1 : 0));
  file.insert(file.end(), packed.begin(), packed.end());
  // Sealing comes last because it needs every field set; it fills the space reserved at the front
  // of the file.
  zok::seal_header(&h, file.data());
  return file;
}

// Gives each test its own scratch directory, which serves as working directory, as C: and as the
// place where put leaves archives. A test body thus checks results by looking under dir.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zok_binary_exists()) GTEST_SKIP() << "zok executable not built: " << zok_binary();
    dir = make_scratch();
    // A fatal check here keeps the test body from running; with an empty dir, put would build
    // paths at the root of the file system.
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  void put(const std::string& name, const Bytes& bytes) {
    write_file(dir + "/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // Runs with C: confined to the scratch directory.
  RunResult zok(const std::vector<std::string>& args) { return run_zok(dir, args, "", dir); }
  // Tests that loop over cases replace this with a new directory each time, removing the old one
  // first; TearDown removes the last.
  std::string dir;
};

// One refused member must not stop the others: the two climbing paths give status 1 and a message,
// while the remaining three are still extracted. C:\ROOT.TXT, for example, arrives as
// out/root.txt.
TEST_F(Hostile, TraversalPathsAreRefusedAndDrivesDropped) {
  put("evil.zok", build_archive({{"..\\..\\UP.TXT", "up"},
                                 {"SUB\\..\\..\\UP2.TXT", "up2"},
                                 {"C:\\ROOT.TXT", "root"},
                                 {"\\LEAD.TXT", "lead"},
                                 {"OK\\FINE.TXT", "fine"}}));
  RunResult r = zok({"x", "EVIL", "OUT\\"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Ошибка в имени файла/каталога"), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(dir + "/up.txt"));
  // This is where ..\..\UP.TXT would land if followed from OUT: two levels up is the parent of
  // dir. SUB\..\..\UP2.TXT climbs only one level above OUT, so the next check looks in dir itself.
  EXPECT_FALSE(file_exists(dir + "/../up.txt"));
  EXPECT_FALSE(file_exists(dir + "/up2.txt"));
  EXPECT_EQ(read_file(dir + "/out/root.txt"), "root") << r.out;
  EXPECT_EQ(read_file(dir + "/out/lead.txt"), "lead") << r.out;
  EXPECT_EQ(read_file(dir + "/out/ok/fine.txt"), "fine") << r.out;
  // Without a base directory the drive and backslash are dropped as well.
  r = zok({"x", "EVIL", "ROOT.TXT", "LEAD.TXT"});
  EXPECT_EQ(read_file(dir + "/root.txt"), "root") << r.out;
  EXPECT_EQ(read_file(dir + "/lead.txt"), "lead") << r.out;
}

// Damage to the catalog condemns the whole archive, with status 2 and no member written. Each row
// spoils one thing: 60000 records are claimed where one exists, or a path runs to 126 characters
// (120 + 6).
TEST_F(Hostile, BrokenCatalogsAreNotArchives) {
  std::vector<Member> one = {{"A.TXT", "hello"}};
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"record count above the catalog", build_archive(one, 60000)},
      {"wrong catalog sum", build_archive(one, 0, 0, true)},
      {"truncated catalog", build_archive(one, 0, 0, false, 3)},
      {"path longer than 98", build_archive({{std::string(120, 'D') + "\\A.TXT", "x"}})},
      {"garbage", Bytes(500, 0x5A)},
  };
  for (const Case& c : cases) {
    put("bad.zok", c.file);
    RunResult r = zok({"x", "BAD", "OUT\\"});
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("не является архивом"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(file_exists(dir + "/out/a.txt")) << c.what;
  }
}

// The catalog stays intact here, so the archive opens and the fault belongs to the member. The
// offset is 1000000 too high in a file holding only 11 bytes of data.
TEST_F(Hostile, BlockOutsideTheFileIsADamagedMember) {
  put("off.zok", build_archive({{"A.TXT", "hello world"}}, 0, 1000000));
  RunResult r = zok({"e", "OFF", "OUT\\"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("Ошибка в файле"), std::string::npos) << r.out;
}

TEST_F(Hostile, BrokenCompressedDataIsADamagedMember) {
  // A method-2 archive whose block holds the first half of a stream, under
  // a correct block sum: the decoder runs out before the member's length.
  Bytes original(3000);
  // Scattered but repeatable bytes, so the compressed stream is the same on each run. The check
  // below makes sure that over 100 bytes come out, leaving at least 50 after halving.
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  Bytes stream = compress(original, 2);
  ASSERT_GT(stream.size(), 100u);
  stream.resize(stream.size() / 2);
  // The block size and sum are taken from the halved stream and therefore agree with it; only the
  // recorded length, 3000, promises more than can be decoded.
  Bytes a = build_archive({{"A.TXT", std::string(stream.begin(), stream.end())}}, 0, 0, false, 0,
                          3000);
  a[1] = 2 | (1 << 4);
  zok::ArchiveHeader h{};
  // The options byte was changed after build_archive had sealed the header, so the header is read
  // back with the new value and sealed again.
  zok::decode_header(a.data(), &h);
  zok::seal_header(&h, a.data());
  put("gar.zok", a);
  RunResult r = zok({"e", "GAR", "OUT\\"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("Ошибка в файле"), std::string::npos) << r.out;
}

// A fragment chain must go up one number at a time and stop at 999: one
// that wraps, names itself, skips or goes back is a damaged archive, and
// the run ends instead of reading for ever.
TEST_F(Hostile, FragmentChainsThatLoopAreDamage) {
  const std::vector<Member> one = {{"A.TXT", "hello"}};
  // The file name and the number in the header are set separately, so a file called g.001 can
  // claim to be fragment 5.
  struct Fragment {
    const char* name;
    std::uint16_t number;
    bool more;
  };
  // Examples: 65535 + 1 is 0 in 16 bits, so the chain would start over; a g.001 that carries
  // number 0 asks for g.001 next, which is itself.
  const struct {
    const char* what;
    std::vector<Fragment> files;
    const char* archive;
  } rows[] = {
      {"a number that wraps to the first", {{"g.zok", 65535, true}}, "G"},
      {"a fragment that is its own successor", {{"g.001", 0, true}}, "G.001"},
      {"a number that skips", {{"g.zok", 0, true}, {"g.001", 5, false}}, "G"},
      {"a number that goes back", {{"g.zok", 0, true}, {"g.001", 1, true}, {"g.002", 1, true}}, "G"},
      {"more after the last number", {{"g.zok", 999, true}}, "G"},
  };
  for (const auto& row : rows) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"l"}, {"t"}, {"x", "/y"}, {"x"}}) {
      // Every run starts in an empty directory. Otherwise the last row, which has only g.zok,
      // would find the g.001 and g.002 of the row before it.
      remove_tree(dir);
      dir = make_scratch();
      for (const Fragment& f : row.files)
        put(f.name, build_archive(one, 0, 0, false, 0, 0, 0, f.number, f.more));
      std::vector<std::string> args = command;
      args.push_back(row.archive);
      args.push_back("OUT\\");
      // Four yes answers are supplied and then the input ends, so questions cannot be answered
      // without limit.
      RunResult r = run_zok(dir, args, "Д\nД\nД\nД\n", dir);
      std::string what = std::string(row.what) + ", " + command[0] + (command.size() > 1 ? " /y" : "");
      EXPECT_EQ(r.status, 2) << what << "\n" << r.out;
      EXPECT_NE(r.out.find("Ошибка в формате архива"), std::string::npos) << what << "\n" << r.out;
      // Catches a run that goes round the chain many times before it gives up: the status and
      // message could still be right, but the output would swell.
      EXPECT_LT(r.out.size(), 20000u) << what;
    }
  }
}

// Piece offsets are not trusted: one whose piece would end past 32 bits is
// damage and nothing is written; a later piece whose earlier part is
// missing keeps its question, and counts as a problem whatever the answer.
TEST_F(Hostile, PieceOffsetsAreNotTrusted) {
  // With 11 bytes of data, offset 0xFFFFFFF8 would end at 0x100000003, past 32 bits. Offset 2000
  // fits: when accepted, the piece lands at its own place and the file is 2000 + 11 = 2011 bytes
  // long.
  const struct {
    const char* what;
    std::uint32_t offset;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;
    std::size_t written;  // length of OUT/A.TXT afterwards, npos: none
  } rows[] = {
      {"offset past 32 bits", 0xFFFFFFF8u, {"x", "/y", "PIECE", "OUT\\"}, "", 2, "Ошибка в формате архива",
       std::string::npos},
      {"earlier pieces missing, answered yes", 2000, {"x", "PIECE", "OUT\\"}, "Д\n", 1,
       "Не найден начальный фрагмент", 2000 + 11},
      {"earlier pieces missing, /y", 2000, {"x", "/y", "PIECE", "OUT\\"}, "", 1, "Не найден начальный фрагмент",
       2000 + 11},
      {"earlier pieces missing, answered no", 2000, {"x", "PIECE", "OUT\\"}, "Н\nН\n", 1,
       "Не найден начальный фрагмент", std::string::npos},
  };
  for (const auto& row : rows) {
    remove_tree(dir);
    dir = make_scratch();
    put("piece.zok", build_archive({{"A.TXT", "hello world"}}, 0, 0, false, 0, 0, row.offset));
    RunResult r = run_zok(dir, row.args, row.input, dir);
    EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.out;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << row.what << "\n" << r.out;
    bool exists = file_exists(dir + "/out/a.txt");
    EXPECT_EQ(exists, row.written != std::string::npos) << row.what;
    // The size is compared only if the file is both present and expected, so a wrong presence is
    // reported once, by the check above.
    if (exists && row.written != std::string::npos) {
      EXPECT_EQ(read_file(dir + "/out/a.txt").size(), row.written) << row.what;
    }
  }
}

// Lengths are 32-bit each, but what they add up to is shown whole.
TEST_F(Hostile, TotalsPast32BitsAreShownWhole) {
  put("big.zok", build_archive({{"A.BIN", "a"}, {"B.BIN", "b"}}, 0, 0, false, 0, 0xFFFFFFF0u));
  // The 2ull makes this a 64-bit product, 8589934560. A sum kept in 32 bits would show 4294967264
  // instead.
  const std::string total = std::to_string(2ull * 0xFFFFFFF0u);
  for (const char* command : {"l", "v"}) {
    RunResult r = zok({command, "BIG"});
    EXPECT_NE(r.out.find("исходная " + total), std::string::npos) << command << "\n" << r.out;
    EXPECT_NE(r.out.find(" " + total + "\n"), std::string::npos) << command << "\n" << r.out;
  }
}

}  // namespace
}  // namespace zok_test
