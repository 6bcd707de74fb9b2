#include "zok/codec/prepared_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "dos/memory.h"
#include "zok/codec/compressor.h"
#include "zok/codec/decompressor.h"
#include "zok/codec/split_search.h"

namespace zok {

constexpr std::uint8_t EXCHANGE_INPUT = 0;   // room, given
constexpr std::uint8_t EXCHANGE_OUTPUT = 1;  // count, represented, offset of the bytes
constexpr std::uint8_t EXCHANGE_END = 2;     // engine result
// A decoding record's end after it stopped at the wanted count: driven
// further, the replay fails.
constexpr std::uint32_t END_STOPPED = 0xFFFF;

struct Exchange {
  std::uint8_t kind;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t offset;
};

struct PreparedStream {
  Exchange* exchanges;
  std::uint32_t exchange_count;
  std::uint32_t exchange_max;
  std::uint8_t* output;
  std::uint32_t output_size;
  std::uint32_t output_max;
  std::uint32_t room_max;  // the largest input room offered
  std::uint32_t at;        // replay: the exchange the stream shows
  // Exchanges a replay may show: a decoding record grows while it is
  // replayed, and its worker publishes each exchange here after writing it.
  std::atomic<std::uint32_t> published;
  std::uint8_t lent;    // a decoding record: its maker frees it (free_decoding_record)
  std::uint8_t closed;  // a lent record's replay was closed
};

namespace {

struct Recorder {
  PreparedStream* p;
  const std::uint8_t* input;
  const std::uint32_t* pieces;
  std::uint32_t piece_count;
  std::uint32_t piece;       // current piece
  std::uint32_t piece_left;  // its bytes not yet given
  std::uint32_t offset;      // input bytes given so far
  bool overflow;             // the record's room ran out
};

bool add_exchange(Recorder* r, std::uint8_t kind, std::uint32_t a, std::uint32_t b,
                  std::uint32_t offset) {
  PreparedStream* p = r->p;
  if (p->exchange_count == p->exchange_max) {
    r->overflow = true;
    return false;
  }
  p->exchanges[p->exchange_count++] = Exchange{kind, a, b, offset};
  return true;
}

std::int32_t record_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Recorder* r = static_cast<Recorder*>(context);
  while (r->piece < r->piece_count && r->piece_left == 0) {
    if (++r->piece < r->piece_count) r->piece_left = r->pieces[r->piece];
  }
  std::uint32_t given = r->piece < r->piece_count ? std::min(room, r->piece_left) : 0;
  if (given != 0) std::memcpy(buffer, r->input + r->offset, given);
  r->offset += given;
  r->piece_left -= given;
  r->p->room_max = std::max(r->p->room_max, room);
  // With the record full the engine is told the input has ended; the
  // record is then thrown away.
  if (!add_exchange(r, EXCHANGE_INPUT, room, given, 0)) return 0;
  return static_cast<std::int32_t>(given);
}

int record_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t represented) {
  Recorder* r = static_cast<Recorder*>(context);
  PreparedStream* p = r->p;
  if (r->overflow || count > p->output_max - p->output_size) {
    r->overflow = true;
    return 1;
  }
  std::memcpy(p->output + p->output_size, buffer, count);
  if (!add_exchange(r, EXCHANGE_OUTPUT, count, represented, p->output_size)) return 1;
  p->output_size += count;
  return 0;
}

std::uint32_t paragraphs_for(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes + dos::PARAGRAPH - 1) / dos::PARAGRAPH);
}

// Record sizes of a decoding: the engine hands over pieces of 32768 bytes
// (the rest at the end); the record keeps the piece that reaches `wanted`
// and the next one.
constexpr std::uint32_t DECODE_PIECE_MAX = 33024;
std::uint64_t decoding_exchanges(std::uint32_t wanted) { return wanted / 32768 + 8; }
std::uint64_t decoding_output_max(std::uint32_t wanted) {
  return static_cast<std::uint64_t>(wanted) + 3 * DECODE_PIECE_MAX + 16;
}

struct DecodeRecorder {
  PreparedStream* p;
  const std::uint8_t* input;
  std::uint32_t left;    // stored bytes not yet given
  std::uint32_t wanted;
  bool overflow;
  bool stopped;
};

std::int32_t decode_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  DecodeRecorder* r = static_cast<DecodeRecorder*>(context);
  std::uint32_t given = std::min(room, r->left);
  if (given != 0) std::memcpy(buffer, r->input, given);
  r->input += given;
  r->left -= given;
  return static_cast<std::int32_t>(given);
}

int decode_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t) {
  DecodeRecorder* r = static_cast<DecodeRecorder*>(context);
  PreparedStream* p = r->p;
  if (count > p->output_max - p->output_size || p->exchange_count == p->exchange_max) {
    r->overflow = true;
    return 1;
  }
  std::memcpy(p->output + p->output_size, buffer, count);
  p->exchanges[p->exchange_count++] = Exchange{EXCHANGE_OUTPUT, count, 0, p->output_size};
  p->output_size += count;
  p->published.store(p->exchange_count, std::memory_order_release);
  p->published.notify_all();
  // The hand-over after the one that reached `wanted` is kept too: a
  // reader that stops there sees the state the live engine would show.
  if (p->output_size - count >= r->wanted) {
    r->stopped = true;
    return 1;
  }
  return 0;
}

// Shows the exchange at p->at to the driver.
void show(CodecStream* s) {
  PreparedStream* p = s->prepared;
  // A decoding record may not have got this far yet.
  for (std::uint32_t n; (n = p->published.load(std::memory_order_acquire)) <= p->at;) p->published.wait(n);
  const Exchange& x = p->exchanges[p->at];
  if (x.kind == EXCHANGE_INPUT) {
    s->state = CODEC_NEED_INPUT;
    s->buffer = s->stored_area;  // scratch: what the driver puts there is not needed
    s->count = x.a;
  } else if (x.kind == EXCHANGE_OUTPUT) {
    // The compressor would have made a limit hand-over here instead.
    if (static_cast<std::uint64_t>(s->output_total) + x.a + 2 >= *s->limit) {
      s->state = CODEC_FAILED;
      s->count = 0;
      return;
    }
    s->state = CODEC_OUTPUT_READY;
    s->buffer = p->output + x.offset;
    s->count = x.a;
    s->input_total = x.b;
    s->output_total += x.a;
  } else {
    s->state = x.a == CODEC_OK ? CODEC_FINISHED : CODEC_FAILED;
    s->count = 0;
  }
}

}  // namespace

PreparedStream* prepare_stream(int method, const std::uint8_t* input, const std::uint32_t* pieces,
                               std::uint32_t piece_count, SplitSearch* split) {
  if (method < CODEC_METHOD_0 || method > CODEC_METHOD_3) return nullptr;
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < piece_count; ++i) n += pieces[i];
  if (n > 0x7FFFFFFFu) return nullptr;
  // Incompressible input grows by at most an eighth and a block's tables;
  // every piece and every window fill makes an input call or two.
  std::uint64_t output_max = n + n / 4 + 4096;
  std::uint64_t exchange_max = 2 * static_cast<std::uint64_t>(piece_count) + n / 1024 + 256;
  std::uint64_t bytes = sizeof(PreparedStream) + exchange_max * sizeof(Exchange) + output_max;
  void* block = nullptr;
  if (bytes > 0xFFFFFFF0u || dos::alloc_memory(paragraphs_for(bytes), false, &block) != dos::DOS_OK)
    return nullptr;
  PreparedStream* p = new (block) PreparedStream();
  p->exchanges = reinterpret_cast<Exchange*>(p + 1);
  p->exchange_max = static_cast<std::uint32_t>(exchange_max);
  p->output = reinterpret_cast<std::uint8_t*>(p->exchanges + exchange_max);
  p->output_max = static_cast<std::uint32_t>(output_max);
  Recorder r{p, input, pieces, piece_count, 0, piece_count > 0 ? pieces[0] : 0, 0, false};
  static const std::uint32_t no_limit = CODEC_NO_LIMIT;
  std::uint16_t result =
      split != nullptr ? compress_split(split, record_input, record_output, &r, &no_limit)
                       : compress_stream(record_input, record_output, &r, method, &no_limit);
  if (result != CODEC_OK || r.overflow || !add_exchange(&r, EXCHANGE_END, result, 0, 0) ||
      p->exchanges[0].kind != EXCHANGE_INPUT) {
    (void)dos::free_memory(block);
    return nullptr;
  }
  p->published.store(p->exchange_count, std::memory_order_relaxed);
  return p;
}

std::uint32_t prepared_size(const PreparedStream* p) { return p->output_size; }

void free_prepared(PreparedStream* p) {
  if (p == nullptr) return;
  // Its worker may still be writing into a lent record: its maker frees it.
  if (p->lent) {
    p->closed = 1;
    return;
  }
  (void)dos::free_memory(p);
}

bool decoding_record_closed(const PreparedStream* p) { return p->closed != 0; }

void free_decoding_record(PreparedStream* p) { (void)dos::free_memory(p); }

CodecStream* open_prepared(PreparedStream* p, const std::uint32_t* limit) {
  void* block = nullptr;
  if (limit == nullptr ||
      dos::alloc_memory(paragraphs_for(sizeof(CodecStream) + p->room_max), true, &block) != dos::DOS_OK) {
    free_prepared(p);
    return nullptr;
  }
  CodecStream* s = static_cast<CodecStream*>(block);
  s->kind = CODEC_KIND_COMPRESS;
  s->method = CODEC_METHOD_2;  // any engine method: the record is what counts
  s->limit = limit;
  s->prepared = p;
  s->stored_area = reinterpret_cast<std::uint8_t*>(s + 1);
  show(s);
  return s;
}

std::uint32_t decoding_record_paragraphs(std::uint32_t wanted) {
  return paragraphs_for(sizeof(PreparedStream) + decoding_exchanges(wanted) * sizeof(Exchange) +
                        decoding_output_max(wanted));
}

PreparedStream* start_decoding_record(void* block, std::uint32_t wanted) {
  PreparedStream* p = new (block) PreparedStream();
  const std::uint64_t exchanges = decoding_exchanges(wanted);
  p->exchanges = reinterpret_cast<Exchange*>(p + 1);
  // One place stays for the end.
  p->exchange_max = static_cast<std::uint32_t>(exchanges - 1);
  p->output = reinterpret_cast<std::uint8_t*>(p->exchanges + exchanges);
  p->output_max = static_cast<std::uint32_t>(decoding_output_max(wanted));
  p->room_max = wanted;  // a decoding record keeps its wanted count here
  p->lent = 1;
  return p;
}

void record_decoding(PreparedStream* p, const std::uint8_t* input, std::uint32_t stored) {
  DecodeRecorder r{p, input, stored, p->room_max, false, false};
  std::uint16_t result = decompress_stream(decode_input, decode_output, &r);
  // The engine hands over whole windows and one tail, which the record's
  // sizes allow for: overflow cannot happen, and would read as a break.
  std::uint32_t end = r.overflow ? CODEC_BROKEN : r.stopped ? END_STOPPED : result;
  p->exchanges[p->exchange_count++] = Exchange{EXCHANGE_END, end, 0, 0};
  p->published.store(p->exchange_count, std::memory_order_release);
  p->published.notify_all();
}

bool decoding_started(PreparedStream* p) {
  for (std::uint32_t n; (n = p->published.load(std::memory_order_acquire)) == 0;) p->published.wait(n);
  const Exchange& x = p->exchanges[0];
  return !(x.kind == EXCHANGE_END && x.a == CODEC_NO_MEMORY);
}

CodecStream* open_prepared_output(PreparedStream* p) {
  static const std::uint32_t no_limit = CODEC_NO_LIMIT;
  void* block = nullptr;
  if (dos::alloc_memory(paragraphs_for(sizeof(CodecStream)), true, &block) != dos::DOS_OK) {
    free_prepared(p);
    return nullptr;
  }
  CodecStream* s = static_cast<CodecStream*>(block);
  s->kind = CODEC_KIND_DECOMPRESS;
  s->method = CODEC_METHOD_0;
  s->limit = &no_limit;
  s->prepared = p;
  show(s);
  return s;
}

// Called by codec_step for a replaying stream.
void step_prepared(CodecStream* s) {
  PreparedStream* p = s->prepared;
  const Exchange& x = p->exchanges[p->at];
  if (x.kind == EXCHANGE_INPUT && std::min(s->given, x.a) != x.b) {
    s->state = CODEC_FAILED;  // the driver feeds otherwise than recorded
    s->count = 0;
    return;
  }
  ++p->at;
  show(s);
}

}  // namespace zok
