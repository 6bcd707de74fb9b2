// Helpers shared by the codec tests: running the engines over byte vectors,
// an independent reader that parses a compressed stream into its tables and
// tokens, a bit writer for hand-made streams, and test inputs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zok_test {

using Bytes = std::vector<std::uint8_t>;

struct HandOver {
  std::uint32_t count;
  std::uint32_t represented;
};

struct EngineRun {
  std::uint16_t result = 0;
  Bytes output;
  std::vector<HandOver> hand_overs;
  unsigned input_calls = 0;
  unsigned calls_after_end = 0;  // input calls after one that returned 0
  std::size_t input_taken = 0;
  std::vector<std::uint32_t> rooms;  // the room offered by each input call
};

// Runs compress_stream over `input`, handing at most `piece` bytes per input
// call. With stop_after >= 0 the output callback asks to stop at that call.
EngineRun run_compressor(const Bytes& input, int method, std::uint32_t limit = 0xFFFFFFFFu,
                         std::size_t piece = static_cast<std::size_t>(-1), int stop_after = -1);
// The same through the split match search (split_search.h): parts of
// part_bytes, searched on `threads` threads. result is 99 when no split
// was made (too little input for two parts, or no memory).
EngineRun run_split_compressor(const Bytes& input, int method, std::uint32_t part_bytes,
                               unsigned threads, std::uint32_t limit = 0xFFFFFFFFu,
                               std::size_t piece = static_cast<std::size_t>(-1),
                               int stop_after = -1);
// The same through compress_stream_split (one live stream read ahead and
// searched on `threads` threads).
EngineRun run_stream_split(const Bytes& input, int method, std::uint32_t part_bytes,
                           unsigned threads, std::uint32_t limit = 0xFFFFFFFFu,
                           std::size_t piece = static_cast<std::size_t>(-1), int stop_after = -1);
EngineRun run_decompressor(const Bytes& input, std::size_t piece = static_cast<std::size_t>(-1),
                           int stop_after = -1);

// Drives a CodecStream: feeds `input` in pieces whose sizes cycle through
// `pieces` (0 entries are skipped), takes all output. Returns the final
// state in *state_ret (CODEC_FINISHED, CODEC_FAILED, or 99 when open failed).
Bytes run_stream(bool compress, int method, const Bytes& input, const std::vector<std::size_t>& pieces,
                 std::uint16_t* state_ret, std::uint32_t limit = 0xFFFFFFFFu);

struct Token {
  bool match;
  unsigned literal;  // when !match
  unsigned length;   // when match
  unsigned d;
  bool operator==(const Token&) const = default;
};
inline Token lit(unsigned b) { return Token{false, b, 0, 0}; }
inline Token mat(unsigned length, unsigned d) { return Token{true, 0, length, d}; }
std::string describe(const std::vector<Token>& tokens);

struct ClItem {
  unsigned symbol;
  unsigned extra;
};

struct ParsedTable {
  std::vector<unsigned> cl_lengths;  // 19
  unsigned trailing = 0;             // T
  std::vector<ClItem> items;
  std::vector<unsigned> lengths;
};

struct ParsedBlock {
  ParsedTable main, len;
  std::vector<Token> tokens;  // without the end-of-block marker
};

struct ParsedStream {
  bool ok = false;
  std::string error;
  std::vector<ParsedBlock> blocks;
  std::size_t bits = 0;  // bits up to and including the end flag
  // Per token: the bit position after its last bit, and the output size after it.
  std::vector<std::pair<std::size_t, std::size_t>> token_ends;
  std::vector<Token> tokens() const;
  Bytes decode() const;  // applies the tokens (with the zero preset)
};

// Parses a stream strictly (every table complete, end flag present).
ParsedStream parse_stream(const Bytes& stream);

// Canonical codes of a length table (MSB-first code values).
std::vector<unsigned> canonical_codes(const std::vector<unsigned>& lengths);

// LSB-first bit writer for hand-made streams.
struct BitWriter {
  Bytes bytes;
  std::size_t nbits = 0;
  void field(unsigned n, unsigned value);         // LSB first
  void code(unsigned length, unsigned code_msb);  // MSB first
};

// Writes a code-length table (code-length code lengths given) with the
// usual run rules, as the compressor would but with free choices.
void write_table(BitWriter& w, const std::vector<unsigned>& cl_lengths,
                 const std::vector<unsigned>& lengths);

// Inputs.
Bytes random_bytes(std::size_t n, std::uint32_t seed);
Bytes text_bytes(std::size_t n, std::uint32_t seed);
Bytes binary_bytes(std::size_t n, std::uint32_t seed);  // structured, record-like
Bytes from_string(const std::string& s);

}  // namespace zok_test
