/*
 * Tests the two ways file data is moved: the raw transfer between two ends, and the block stream
 * that packs, enciphers and unpacks. Each test writes its source into a scratch drive, calls
 * fresh_run, moves the data through DOS handles, and compares result codes, byte sums and file
 * contents. A packed block is complete only after close_block, so stored size, input total and sum
 * are read after that call. A reading stream must be given the stored size and the starting cipher
 * state.
 */
#include "zok/archive/block_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

#include "dos/memory.h"
#include "tests/zok/test_util.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::ScratchDrive;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed open is
// therefore reported and the test runs on.
dos::Handle open_for(const char* path, bool create) {
  dos::Handle h = 0;
  dos::Error e = create ? dos::create_file(path, 0, &h) : dos::open_file(path, dos::OPEN_READ, &h);
  EXPECT_EQ(e, dos::DOS_OK) << path;
  return h;
}

TEST(Transfer, ShortSourceEndsWithTwo) {
  ScratchDrive drive;
  drive.write("src.bin", std::string(1000, 'q'));
  fresh_run();
  // Both ways are asked for 5000 bytes of a 1000-byte source and must report its early end with
  // the same code.
  for (bool compressed : {false, true}) {
    dos::Handle in = open_for("C:\\SRC.BIN", false);
    dos::Handle out = open_for("C:\\DST.BIN", true);
    int result;
    if (compressed) {
      BlockStream w = {};
      w.file = out;
      w.method = 2;
      w.limit = 0xFFFFFFFFu;
      result = pack_file(&w, in, 5000);
      // The block is still closed after the source ended early, and closing succeeds on its own
      // account.
      EXPECT_EQ(close_block(&w), TRANSFER_OK);
    } else {
      TransferEnd source = {};
      source.file = in;
      source.count = 5000;
      TransferEnd destination = {};
      destination.file = out;
      destination.limit = 0xFFFFFFFFu;
      result = transfer(&source, &destination);
    }
    EXPECT_EQ(result, TRANSFER_SOURCE_ENDED) << (compressed ? "compressed" : "raw");
    (void)dos::close_file(in);
    (void)dos::close_file(out);
  }
}

// A raw copy gives the destination exactly the source's bytes and their
// sum, across many buffers and in little memory; a source that ends early
// ends the copy with 2.
TEST(Transfer, RawCopyMovesEveryByteWithItsSum) {
  constexpr std::uint32_t RAW_COPY_LARGE = 1u << 20;
  ScratchDrive drive;
  // The two chunks and 7 bytes on top of 3 MB leave an uneven rest, so the last buffer is only
  // partly filled.
  std::string data(3 * RAW_COPY_LARGE + 2 * RAW_CHUNK + 7, '\0');
  std::uint32_t x = 12345;
  // A simple generator whose unsigned arithmetic wraps by design. Such data makes a repeated,
  // skipped or swapped buffer visible, which a constant filler would hide, and the same start
  // value gives the same bytes on each run.
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  drive.write("src.bin", data);
  struct Row {
    const char* name;
    std::uint32_t count;
    std::uint64_t memory_cap;  // 0: none
    int result;
  } rows[] = {
      {"one byte", 1, 0, TRANSFER_OK},
      {"one small buffer", RAW_CHUNK, 0, TRANSFER_OK},
      {"a byte past a small buffer", RAW_CHUNK + 1, 0, TRANSFER_OK},
      {"a megabyte", RAW_COPY_LARGE, 0, TRANSFER_OK},
      {"megabytes and a tail", 3 * RAW_COPY_LARGE + RAW_CHUNK + 5, 0, TRANSFER_OK},
      {"all of it", static_cast<std::uint32_t>(data.size()), 0, TRANSFER_OK},
      {"past the end of the source", static_cast<std::uint32_t>(data.size()) + 1, 0, TRANSFER_SOURCE_ENDED},
      {"megabytes in 200 KB of memory", 3 * RAW_COPY_LARGE + 11, 200 * 1024, TRANSFER_OK},
      {"past the end in 200 KB of memory", static_cast<std::uint32_t>(data.size()) + 9, 200 * 1024, TRANSFER_SOURCE_ENDED},
  };
  for (const Row& row : rows) {
    fresh_run();
    // The cap is set for the copy alone and lifted right after it, so the checks are not short of
    // memory.
    dos::set_memory_cap(row.memory_cap);
    dos::Handle in = open_for("C:\\SRC.BIN", false);
    dos::Handle out = open_for("C:\\DST.BIN", true);
    TransferEnd source = {};
    source.file = in;
    source.count = row.count;
    source.summing = 1;
    TransferEnd destination = {};
    destination.file = out;
    destination.limit = 0xFFFFFFFFu;
    destination.summing = 1;
    int result = transfer(&source, &destination);
    dos::set_memory_cap(0);
    (void)dos::close_file(in);
    (void)dos::close_file(out);
    EXPECT_EQ(result, row.result) << row.name;
    std::ifstream f(drive.root() + "/dst.bin", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (row.result == TRANSFER_OK) {
      // The comparison is made inside EXPECT_TRUE so that a failure prints the size and not
      // megabytes of data.
      EXPECT_TRUE(got == data.substr(0, row.count)) << row.name << ": " << got.size() << " bytes copied";
      EXPECT_EQ(destination.sum, byte_sum(reinterpret_cast<const std::uint8_t*>(data.data()), row.count)) << row.name;
      EXPECT_EQ(source.sum, destination.sum) << row.name;
    } else {
      // Whole buffers before the end are written, never more than the source.
      EXPECT_LE(got.size(), data.size()) << row.name;
      // How much is written before the early end is left open, but what was written must be a
      // correct beginning of the source.
      EXPECT_TRUE(got == data.substr(0, got.size())) << row.name;
    }
    // The transfer must give back its buffers on each way out, including the early end.
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << row.name;
  }
}

TEST(BlockStream, StoredBlockEndsAtItsLimitWithExactInputCount) {
  ScratchDrive drive;
  drive.write("src.bin", std::string(5000, 'z'));
  fresh_run();
  dos::Handle in = open_for("C:\\SRC.BIN", false);
  dos::Handle out = open_for("C:\\ARC.BIN", true);
  BlockStream w = {};
  w.file = out;
  w.method = CODEC_METHOD_STORED;
  w.limit = 1000;
  int packed = pack_file(&w, in, 5000);
  int closed = close_block(&w);
  // The limit may be noticed while packing or only when the last bytes go out on closing, so
  // either call may report it.
  EXPECT_TRUE(packed == TRANSFER_LIMIT || closed == TRANSFER_LIMIT) << packed << " " << closed;
  EXPECT_GE(w.stored, 1000u);
  // The block may run over its limit by a few bytes, and at most 10 are accepted here.
  EXPECT_LE(w.stored, 1010u);
  EXPECT_EQ(w.input_total, w.stored) << "stored bytes are exactly the input they cover";
  (void)dos::close_file(in);
  (void)dos::close_file(out);
}

TEST(BlockStream, EncipheredRoundTripKeepsTheSumOfStoredBytes) {
  ScratchDrive drive;
  std::string data;
  // The repeated pattern packs well and is easy to search for in the stored bytes. Each 97th byte
  // is raised by one, so the data is not purely periodic.
  for (int i = 0; i < 70000; ++i) data += static_cast<char>("abcabd"[i % 6] + (i % 97 == 0));
  drive.write("src.bin", data);
  fresh_run();
  CipherState key;
  derive_cipher_state("pw", &key);
  for (int method : {2, CODEC_METHOD_STORED}) {
    dos::Handle in = open_for("C:\\SRC.BIN", false);
    dos::Handle arc = open_for("C:\\ARC.BIN", true);
    BlockStream w = {};
    w.file = arc;
    w.method = static_cast<std::int16_t>(method);
    w.limit = 0xFFFFFFFFu;
    w.enciphered = 1;
    // Each stream gets its own copy of the starting state, so writer and reader begin from the
    // same point.
    w.cipher = key;
    ASSERT_EQ(pack_file(&w, in, static_cast<std::uint32_t>(data.size())), TRANSFER_OK);
    ASSERT_EQ(close_block(&w), TRANSFER_OK);
    EXPECT_EQ(w.input_total, data.size());
    (void)dos::close_file(in);
    (void)dos::close_file(arc);

    std::string stored;
    {
      dos::Handle h = open_for("C:\\ARC.BIN", false);
      std::vector<char> buf(w.stored);
      std::uint32_t got = 0;
      ASSERT_EQ(dos::read_file(h, buf.data(), w.stored, &got), dos::DOS_OK);
      stored.assign(buf.data(), got);
      (void)dos::close_file(h);
    }
    // The sum covers the bytes as they lie in the archive, after packing and enciphering, so it
    // can be checked without the key.
    EXPECT_EQ(byte_sum(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()), w.sum);
    EXPECT_EQ(stored.find("abcabd"), std::string::npos) << "stored bytes are enciphered";

    BlockStream r = {};
    r.file = open_for("C:\\ARC.BIN", false);
    // A compressed block is read back with method 0, not the number it was packed with, while a
    // stored block must be named as such.
    r.method = static_cast<std::int16_t>(method == 2 ? 0 : CODEC_METHOD_STORED);
    r.position = 0;
    r.stored = w.stored;
    r.enciphered = 1;
    r.cipher = key;
    dos::Handle out = open_for("C:\\OUT.BIN", true);
    ASSERT_EQ(unpack_to_file(&r, out, static_cast<std::uint32_t>(data.size())), TRANSFER_OK);
    // The rest of the block (the end of the stream) still counts in the sum.
    ASSERT_EQ(copy_through(&r, nullptr, 0), TRANSFER_OK);
    (void)close_block(&r);
    (void)dos::close_file(out);
    (void)dos::close_file(r.file);
    std::ifstream check(drive.root() + "/out.bin", std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(check)), {});
    EXPECT_EQ(back, data) << "method " << method;
  }
}

}  // namespace
}  // namespace zok
