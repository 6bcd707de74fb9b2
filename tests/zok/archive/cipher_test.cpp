/*
 * Checks the archive cipher and the 16-bit byte sum on plain buffers. derive_cipher_state turns a
 * password into a CipherState, and apply_keystream changes bytes in place while it advances that
 * state, so a test copies the state wherever it needs the same stream twice. The sums are compared
 * with a simple loop. The last test pins fixed answers, since archives already written depend on
 * them.
 */
#include "zok/archive/cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zok {
namespace {

// A fixed pattern of bytes: 11, 48, 85 and so on, cut to 8 bits, so index 7 gives 270 - 256 = 14.
// As 37 is odd, 256 neighbouring bytes are all different, and a shifted or skipped byte shows up.
std::vector<std::uint8_t> sample(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return v;
}

// The generator yields two bytes a step, so a piece of odd length leaves one byte for the next
// call. With 3 + 1, the second call must take the byte left from the second step and not step
// again.
TEST(Cipher, KeystreamInPiecesEqualsWhole) {
  CipherState key;
  derive_cipher_state("secret", &key);
  // Splits of 4 and 9 bytes, including the 3 + 1 case with a byte owed.
  const std::vector<std::vector<std::size_t>> splits = {{3, 1}, {1, 3}, {1, 1, 1, 1}, {2, 2}, {3, 3, 3}, {5, 4}};
  for (const auto& split : splits) {
    std::size_t total = 0;
    for (std::size_t n : split) total += n;
    std::vector<std::uint8_t> whole = sample(total), pieces = whole;
    // Both runs start from the same state; applying the keystream to `key` itself would move it on
    // for the next split.
    CipherState a = key, b = key;
    apply_keystream(&a, whole.data(), whole.size());
    std::size_t at = 0;
    for (std::size_t n : split) {
      apply_keystream(&b, pieces.data() + at, n);
      at += n;
    }
    EXPECT_EQ(whole, pieces) << "split starting " << split[0] << " of " << total;
    // Without this, a call that did nothing would pass the comparison above.
    EXPECT_NE(whole, sample(total)) << "keystream changed nothing";
  }
}

// The same call enciphers and restores: applying the stream a second time from the same starting
// state cancels the first. The second pass is cut at 500 to show that the pieces need not match
// those used for enciphering.
TEST(Cipher, DecipherRestores) {
  CipherState key;
  derive_cipher_state("pass", &key);
  std::vector<std::uint8_t> data = sample(1001), original = data;
  CipherState a = key;
  apply_keystream(&a, data.data(), data.size());
  CipherState b = key;
  apply_keystream(&b, data.data(), 500);
  apply_keystream(&b, data.data() + 500, 501);
  EXPECT_EQ(data, original);
}

// The state is one 48-bit number with x as its high word and z as its low word. The low words
// start at 0xFFFF so that carries run through them: 0x1234FFFFFFFF steps to 0x1234FFFF0000, which
// leaves x at 0x1234 and gives the bytes 0x34 and 0x12.
TEST(Cipher, GeneratorStepIsTimes65537PlusOne) {
  CipherState s = {0x1234, 0xFFFF, 0xFFFF, 0, 0};
  // Zero bytes come out as the keystream itself.
  std::uint8_t two[2] = {0, 0};
  apply_keystream(&s, two, 2);
  std::uint64_t v = (0x1234ull << 32) | (0xFFFFull << 16) | 0xFFFFull;
  std::uint64_t next = (v * 65537 + 1) & 0xFFFFFFFFFFFFull;
  EXPECT_EQ(s.x, static_cast<std::uint16_t>(next >> 32));
  EXPECT_EQ(s.y, static_cast<std::uint16_t>(next >> 16));
  EXPECT_EQ(s.z, static_cast<std::uint16_t>(next));
  EXPECT_EQ(two[0], static_cast<std::uint8_t>(s.x));
  EXPECT_EQ(two[1], static_cast<std::uint8_t>(s.x >> 8));
}

// Covers one-letter passwords, one of 59 characters and a pair that differs in the last letter.
// The check word must be x + y + z cut to 16 bits, `odd` must start at 0 with no byte owed, and no
// two passwords may share a state.
TEST(Cipher, PasswordStates) {
  const std::string longest(59, 'q');
  const char* passwords[] = {"a", "b", longest.c_str(), "abX", "abY"};
  std::vector<CipherState> states;
  for (const char* p : passwords) {
    CipherState s;
    derive_cipher_state(p, &s);
    EXPECT_EQ(s.check, static_cast<std::uint16_t>(s.x + s.y + s.z)) << p;
    EXPECT_EQ(s.odd, 0) << p;
    EXPECT_NE(s.x | s.y | s.z, 0) << p;
    states.push_back(s);
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    for (std::size_t j = i + 1; j < states.size(); ++j) {
      EXPECT_FALSE(states[i].x == states[j].x && states[i].y == states[j].y && states[i].z == states[j].z)
          << passwords[i] << " and " << passwords[j];
    }
  }
  // The same password must give the same state again; states[3] belongs to "abX".
  CipherState again;
  derive_cipher_state("abX", &again);
  EXPECT_EQ(again.x, states[3].x);
  EXPECT_EQ(again.check, states[3].check);
}

// 300 * 255 = 76500 wraps once to 10964, and 1000 * 255 = 255000 wraps three times to 58392. From
// 0xFFFF, one byte of 0xFF gives 0x100FE, cut to 0x00FE.
TEST(ByteSum, WrapsAt16Bits) {
  std::vector<std::uint8_t> ff(300, 0xFF);
  EXPECT_EQ(byte_sum(ff.data(), ff.size()), static_cast<std::uint16_t>(300 * 255));
  std::vector<std::uint8_t> many(1000, 0xFF);
  EXPECT_EQ(byte_sum(many.data(), many.size()), static_cast<std::uint16_t>((1000 * 255) & 0xFFFF));
  EXPECT_EQ(add_byte_sum(0xFFFF, ff.data(), 1), 0x00FE);
}

// The obvious loop the block checksum is defined by.
std::uint16_t plain_byte_sum(std::uint16_t sum, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
  return sum;
}

// Against the plain loop over random lengths, start alignments, starting
// sums and byte mixes (all 0xFF makes every total wrap, more than once for
// the longer rows), so that every split into a wide middle and narrow ends
// and every carry out of a lane is met.
TEST(ByteSum, EqualsPlainLoopAtAnyLengthAndAlignment) {
  // A fixed seed makes a failure repeat in the next run. It must not be zero, since this shift and
  // XOR generator would then return zero for ever.
  std::uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  constexpr std::size_t room = 70000;
  // The largest offset is 31, so the 64 spare bytes keep a run of the full 70000 inside the
  // buffer.
  std::vector<std::uint8_t> buffer(room + 64);
  const struct {
    const char* name;
    int fill;  // -1: random bytes
    std::size_t max_length;
  } rows[] = {
      {"random bytes, short", -1, 80},
      {"random bytes, long", -1, room},
      {"all 0xFF, short", 0xFF, 80},
      {"all 0xFF, long", 0xFF, room},
      {"all zero", 0, 300},
  };
  for (const auto& row : rows) {
    for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(row.fill < 0 ? next() : row.fill);
    for (int trial = 0; trial < 400; ++trial) {
      // The first two trials force the lengths 0 and 1, which random choice could miss; the + 1
      // lets max_length itself come up.
      std::size_t length = trial < 2 ? static_cast<std::size_t>(trial) : next() % (row.max_length + 1);
      std::size_t align = next() % 32;
      // One trial in three starts at 0xFFFF, where the first non-zero byte already wraps.
      std::uint16_t start = trial % 3 == 0 ? 0xFFFF : static_cast<std::uint16_t>(next());
      const std::uint8_t* at = buffer.data() + align;
      ASSERT_EQ(add_byte_sum(start, at, length), plain_byte_sum(start, at, length))
          << row.name << ": length " << length << ", alignment " << align << ", start " << start;
    }
    // Every length up to three vector widths, at every alignment within one.
    for (std::size_t align = 0; align < 16; ++align) {
      for (std::size_t length = 0; length <= 48; ++length) {
        const std::uint8_t* at = buffer.data() + align;
        ASSERT_EQ(add_byte_sum(0x8001, at, length), plain_byte_sum(0x8001, at, length))
            << row.name << ": length " << length << ", alignment " << align;
      }
    }
  }
}

}  // namespace
}  // namespace zok

namespace zok {
namespace {

// Known answers: the first keystream bytes and the check word of fixed
// passwords, as every archive written with them depends on.
TEST(Cipher, KnownAnswers) {
  const struct {
    const char* password;
    std::uint8_t keystream[16];
    std::uint16_t check;
  } rows[] = {
      {"GOLDEN",
       {0xF9, 0x28, 0x08, 0x6C, 0x90, 0x09, 0x93, 0x01, 0x10, 0x54, 0x0A, 0x01, 0x80, 0x08, 0x74, 0x6A},
       0x8370},
      {"secret",
       {0x53, 0x4E, 0xA3, 0x57, 0x87, 0x38, 0xFF, 0xF0, 0x0C, 0x81, 0xAF, 0xE8, 0xE9, 0x27, 0xBA, 0x3E},
       0x25E4},
  };
  for (const auto& row : rows) {
    CipherState key;
    derive_cipher_state(row.password, &key);
    EXPECT_EQ(key.check, row.check) << row.password;
    // Zero input again, so the output can be compared with the keystream bytes in the table.
    std::uint8_t bytes[16] = {};
    apply_keystream(&key, bytes, sizeof bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], row.keystream[i]) << row.password << " byte " << i;
  }
  // The committed archive made with GOLDEN carries that check word.
  std::FILE* f = std::fopen(ZD_SOURCE_DIR "/tests/zok/golden/archives/gpw.zok", "rb");
  // The fixed answers above have been checked by now; without the file only the comparison with a
  // real archive is skipped.
  if (f == nullptr) GTEST_SKIP() << "no golden archives beside the sources";
  std::uint8_t header[24] = {};
  std::size_t got = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  ASSERT_EQ(got, sizeof header);
  // Bytes 4 and 5 hold the check word, low byte first: 0x70 and 0x83 make 0x8370, the value in
  // GOLDEN's row.
  EXPECT_EQ(header[4] | header[5] << 8, rows[0].check);
}

}  // namespace
}  // namespace zok
