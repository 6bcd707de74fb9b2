/*
 * Tests both directions of console traffic: terminal input bytes decoded to DOS keys, and
 * code-page output encoded for a terminal or a redirected file. Each direction works piece by
 * piece and carries a state object between calls, so a CR at the end of one piece can still be
 * matched with an LF at the start of the next. On input, decode_key reports how many bytes it used
 * and whether they made a key, were skipped or need more input; on output, a flush after the last
 * write collects whatever the state still holds.
 */
#include "dos/console_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys of a byte sequence, fed all at once (end of input after it), as
// "c<byte>" for an ordinary key and "x<scan>" for an extended one.
std::vector<std::string> keys_of(const std::string& bytes, bool utf8, std::uint16_t cp = 866) {
  std::vector<std::string> out;
  // One decoder serves the whole sequence, since an LF is judged by what came before it: CR LF
  // gives one Enter, LF CR gives two.
  dos::KeyDecoder state;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t used = 0;
    dos::KeyEvent key{};
    // The false says no more input will come, so a lone Esc becomes the Esc key and a cut UTF-8
    // character is skipped; with true the same bytes give KEY_NEED_MORE.
    dos::KeyStatus s = dos::decode_key(&state, reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                                       bytes.size() - at, false, utf8, cp, &used, &key);
    // A call that uses no bytes would repeat forever, so the loop ends here, and the extra "stuck"
    // entry makes the comparison fail.
    if (s == dos::KEY_NEED_MORE || used == 0) {
      out.push_back("stuck");
      break;
    }
    at += used;
    if (s == dos::KEY_DONE) {
      char buf[8];
      std::snprintf(buf, sizeof buf, key.ascii != 0 ? "c%02X" : "x%02X", key.ascii != 0 ? key.ascii : key.scan);
      out.push_back(buf);
    }
  }
  return out;
}

using Keys = std::vector<std::string>;

TEST(KeyDecoder, SequencesToKeys) {
  struct Case {
    const char* title;
    std::string bytes;
    bool utf8;
    Keys keys;
  } cases[] = {
      {"ascii", "ab", true, {"c61", "c62"}},
      {"CR, LF and CR LF are one Enter each", "a\rb\nc\r\nd\n\r", true,
       {"c61", "c0D", "c62", "c0D", "c63", "c0D", "c64", "c0D", "c0D"}},
      {"CR CR is two", "\r\r\n", true, {"c0D", "c0D"}},
      {"UTF-8 Cyrillic to 866", "Да\xD1\x91", true, {"c84", "cA0", "cF1"}},
      {"without a UTF-8 locale bytes are the code page", "\x84\xA0", false, {"c84", "cA0"}},
      {"a character 866 lacks is dropped", "a\xE2\x82\xAC" "b", true, {"c61", "c62"}},
      {"malformed UTF-8 skipped", "\xFF" "a", true, {"c61"}},
      {"cut UTF-8 at the end skipped", "a\xD0", true, {"c61"}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", true, {"x48", "x50", "x4D", "x4B"}},
      {"application-mode arrows", "\x1bOA\x1bOD", true, {"x48", "x4B"}},
      {"home end", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", true, {"x47", "x4F", "x47", "x4F", "x47"}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", true, {"x52", "x53", "x49", "x51"}},
      {"F1-F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", true, {"x3B", "x3C", "x3D", "x3E"}},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", true, {"x3F", "x40", "x44", "x85", "x86"}},
      {"Linux console F1", "\x1b[[A\x1b[[E", true, {"x3B", "x3F"}},
      {"shift and ctrl function keys", "\x1b[1;2P\x1b[15;5~", true, {"x54", "x62"}},
      {"ctrl arrows", "\x1b[1;5D\x1b[1;5C", true, {"x73", "x74"}},
      {"lone Esc at the end", "\x1b", true, {"c1B"}},
      {"Esc then a key", "\x1bx", true, {"c1B", "c78"}},
      {"unknown sequence dropped", "\x1b[99~z", true, {"c7A"}},
      {"DEL is Backspace", "\x7F", true, {"c08"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes, c.utf8), c.keys) << c.title;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  struct Case {
    std::string bytes;
  } partial[] = {{"\x1b"}, {"\x1b["}, {"\x1b[1"}, {"\x1b[1;"}, {"\xD0"}, {"\xE2\x82"}};
  for (const auto& c : partial) {
    dos::KeyDecoder state;
    std::size_t used = 0;
    dos::KeyEvent key{};
    EXPECT_EQ(dos::decode_key(&state, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), true,
                              true, 866, &used, &key),
              dos::KEY_NEED_MORE)
        << c.bytes;
  }
  // A CR followed, in a later read, by LF still makes one Enter.
  dos::KeyDecoder state;
  std::size_t used = 0;
  dos::KeyEvent key{};
  const unsigned char cr = '\r', lf = '\n';
  EXPECT_EQ(dos::decode_key(&state, &cr, 1, true, true, 866, &used, &key), dos::KEY_DONE);
  // This LF completes the line end begun by the CR and gives no key. The next one has no CR left
  // to pair with, so it is an Enter of its own.
  EXPECT_EQ(dos::decode_key(&state, &lf, 1, true, true, 866, &used, &key), dos::KEY_SKIP);
  EXPECT_EQ(dos::decode_key(&state, &lf, 1, true, true, 866, &used, &key), dos::KEY_DONE);
}

TEST(ConsoleText, ConversionAndLineEnds) {
  struct Case {
    const char* title;
    std::vector<std::string> writes;
    bool utf8, drop_cr;
    std::string bytes;
  } cases[] = {
      {"866 to UTF-8", {"\x8F\xE0\xA8\xA2\xA5\xE2"}, true, false, "Привет"},
      {"box drawing", {"\xC9\xCD\xBB"}, true, false, "╔═╗"},
      {"no conversion outside UTF-8", {"\x8F\xE0"}, false, false, "\x8F\xE0"},
      {"terminal keeps CR LF", {"a\r\nb"}, true, false, "a\r\nb"},
      {"redirected drops CR before LF", {"a\r\nb\r\n"}, true, true, "a\nb\n"},
      {"a lone CR stays", {"50%\r60%\r\n"}, true, true, "50%\r60%\n"},
      {"CR and LF in separate writes", {"a\r", "\nb"}, true, true, "a\nb"},
      {"held CR without LF", {"a\r", "b"}, true, true, "a\rb"},
  };
  for (const auto& c : cases) {
    dos::OutputState state;
    std::string out;
    // With drop_cr, a CR that ends a write can't be settled until the next byte is known: "a CR"
    // then "LF b" loses the CR, while "a CR" then "b" keeps it. The state must therefore live
    // across all writes of a row.
    for (const std::string& w : c.writes) out += dos::encode_console_text(&state, w.data(), w.size(), c.utf8, 866, c.drop_cr);
    out += dos::console_flush_output_state(&state);
    EXPECT_EQ(out, c.bytes) << c.title;
  }
}

TEST(ConsoleText, CodesetNames) {
  // Both spellings must be accepted, with and without the hyphen, and a null name must count as
  // not UTF-8.
  EXPECT_TRUE(dos::codeset_is_utf8("UTF-8"));
  EXPECT_TRUE(dos::codeset_is_utf8("utf8"));
  EXPECT_FALSE(dos::codeset_is_utf8("ANSI_X3.4-1968"));
  EXPECT_FALSE(dos::codeset_is_utf8(nullptr));
}

}  // namespace
