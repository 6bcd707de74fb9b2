/*
 * Turns the callback-driven compressor and decompressor into streams that a caller advances step
 * by step. open_stream puts the stream record and, behind it, either a coroutine or a pass-through
 * buffer into one memory block. With an engine, its input and output callbacks write the request
 * into the record and switch stacks; codec_step switches back, and the callback then answers from
 * what the caller left in the record. Stored streams reach the same states through step_stored
 * without a second stack, and prepared streams are passed to step_prepared. close_codec must run
 * an unfinished engine to its end before the block is freed.
 */
#include "zok/codec/codec_stream.h"

#include <algorithm>
#include <memory>
#include <new>

#include <boost/context/fiber.hpp>
#include <boost/context/fixedsize_stack.hpp>

#include "dos/memory.h"
#include "zok/codec/compressor.h"
#include "zok/codec/decompressor.h"
#include "zok/codec/split_search.h"
#include "zok/codec/prepared_stream.h"

namespace zok {

namespace ctx = boost::context;

// The engine's coroutine: `engine` holds the suspended engine while the
// driving code runs, `caller` the suspended driving code while the engine
// runs. Exactly one of the two runs at any time.
struct CodecCoroutine {
  ctx::fiber engine;
  ctx::fiber caller;
  // Meaningful only once done is set; until then it holds the zero of its initialisation, which
  // equals CODEC_OK.
  std::uint16_t result;
  bool done;
};

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Address sanitizer pads stack frames with guard zones, so the engine needs a much larger stack in
// such builds.
constexpr std::size_t ENGINE_STACK_BYTES = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t ENGINE_STACK_BYTES = 512 * 1024;
#else
constexpr std::size_t ENGINE_STACK_BYTES = 64 * 1024;
#endif
#else
constexpr std::size_t ENGINE_STACK_BYTES = 64 * 1024;
#endif

// Sizes of the object as the layout of the format's driver gives them; the
// host's own record must fit as well.
constexpr std::uint32_t ENGINE_OBJECT_BYTES = 1065;
// Parts of a live stream's split match search.
constexpr std::uint32_t LIVE_SPLIT_PART_BYTES = 1u << 19;
constexpr std::uint32_t STORED_OBJECT_BYTES = 41025;
constexpr std::uint32_t STORED_MIN_REQUEST = 10;
// 40960 - 10 = 40950: from this limit on, limit + 10 would reach or exceed the pass-through
// buffer.
constexpr std::uint32_t STORED_FULL_REQUEST_LIMIT = CODEC_STORED_CHUNK - STORED_MIN_REQUEST;

const std::uint32_t NO_LIMIT = CODEC_NO_LIMIT;

// Rounds up to a multiple of 16, for example 72 to 80, so what follows the stream record keeps the
// block's alignment up to 16 bytes.
constexpr std::size_t round_up16(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }
constexpr std::size_t STREAM_BYTES = round_up16(sizeof(CodecStream));

std::uint32_t paragraphs_for(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + dos::PARAGRAPH - 1) / dos::PARAGRAPH);
}

// Switches from the engine back to the driving code; returns when the
// driving code resumes the engine.
void suspend_engine(CodecStream* s) {
  CodecCoroutine* co = s->coroutine;
  // resume returns a handle to whichever context switched back here. It must be stored each time,
  // because the old handle is used up by the switch.
  co->caller = std::move(co->caller).resume();
}

std::int32_t engine_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  CodecStream* s = static_cast<CodecStream*>(context);
  s->state = CODEC_NEED_INPUT;
  s->buffer = buffer;
  s->count = capacity;
  suspend_engine(s);
  // The caller's number is cut to the room offered, so the engine never counts bytes beyond its
  // buffer. A 0 tells it that the input has ended.
  return static_cast<std::int32_t>(std::min(s->given, capacity));
}

int engine_output(void* context, std::uint8_t* buffer, std::uint32_t count,
                  std::uint32_t input_represented) {
  CodecStream* s = static_cast<CodecStream*>(context);
  s->state = CODEC_OUTPUT_READY;
  s->buffer = buffer;
  s->count = count;
  // Counted before the switch, so the totals the caller sees already include the buffer on offer.
  s->output_total += count;
  if (s->kind == CODEC_KIND_COMPRESS) s->input_total = input_represented;
  suspend_engine(s);
  // Read after the switch, because close_codec sets the request while the engine is suspended
  // here.
  return s->stop_request != 0 ? 1 : 0;
}

// Runs the engine until its next callback or its end.
void resume_engine(CodecStream* s) {
  CodecCoroutine* co = s->coroutine;
  co->engine = std::move(co->engine).resume();
  if (co->done) {
    // Any result other than CODEC_OK ends as CODEC_FAILED, so a lack of engine memory shows up the
    // same way as a broken stream.
    s->state = co->result == CODEC_OK ? CODEC_FINISHED : CODEC_FAILED;
    s->buffer = nullptr;
    s->count = 0;
  }
}

void free_stream(CodecStream* s) {
  // The coroutine was built by placement new inside the stream's block, so its destructor must be
  // called by hand before that block goes.
  if (s->coroutine != nullptr) s->coroutine->~CodecCoroutine();
  (void)dos::free_memory(s);
}

CodecStream* open_stream(std::uint8_t kind, int method, std::uint8_t** buffer_ret,
                         std::uint32_t* count_ret, const std::uint32_t* limit, unsigned threads) {
  bool stored = method == CODEC_METHOD_STORED;
  std::size_t bytes = stored ? std::max<std::size_t>(STORED_OBJECT_BYTES, STREAM_BYTES + CODEC_STORED_CHUNK)
                             : std::max<std::size_t>(ENGINE_OBJECT_BYTES,
                                                     STREAM_BYTES + sizeof(CodecCoroutine));
  void* block = nullptr;
  if (dos::alloc_memory(paragraphs_for(bytes), true, &block) != dos::DOS_OK) return nullptr;
  CodecStream* s = static_cast<CodecStream*>(block);
  s->kind = kind;
  s->method = static_cast<std::int8_t>(method);
  s->limit = limit;
  s->state = CODEC_NEED_INPUT;
  // The field is one byte: without the cap, 256 threads would be stored as 0.
  s->threads = static_cast<std::uint8_t>(std::min(threads, 255u));

  if (stored) {
    s->stored_area = static_cast<std::uint8_t*>(block) + STREAM_BYTES;
    s->buffer = s->stored_area;
    // Comparing first also avoids overflow: CODEC_NO_LIMIT + 10 would wrap to 9. A limit of 100
    // gives a first request of 110 bytes.
    s->count = *limit >= STORED_FULL_REQUEST_LIMIT ? CODEC_STORED_CHUNK : *limit + STORED_MIN_REQUEST;
  } else {
    CodecCoroutine* co = new (static_cast<std::uint8_t*>(block) + STREAM_BYTES) CodecCoroutine{};
    s->coroutine = co;
    // Creating the fiber runs nothing yet; the resume_engine call below starts it. The body finds
    // its coroutine through s, so s->coroutine has to be set by then.
    co->engine = ctx::fiber(std::allocator_arg, ctx::fixedsize_stack(ENGINE_STACK_BYTES),
                            [s](ctx::fiber&& caller) -> ctx::fiber {
                              CodecCoroutine* c = s->coroutine;
                              c->caller = std::move(caller);
                              if (s->kind == CODEC_KIND_DECOMPRESS)
                                c->result = decompress_stream(engine_input, engine_output, s);
                              else if (s->threads >= 2)
                                c->result = compress_stream_split(engine_input, engine_output, s,
                                                                  s->method, s->limit, s->threads,
                                                                  LIVE_SPLIT_PART_BYTES);
                              else
                                c->result = compress_stream(engine_input, engine_output, s,
                                                            s->method, s->limit);
                              // Must come before the return, which ends this stack and lets
                              // resume_engine go on and test the flag.
                              c->done = true;
                              return std::move(c->caller);
                            });
    resume_engine(s);
    if (s->state != CODEC_NEED_INPUT) {  // the engine's memory was not available
      free_stream(s);
      return nullptr;
    }
  }
  if (buffer_ret != nullptr) *buffer_ret = s->buffer;
  if (count_ret != nullptr) *count_ret = s->count;
  return s;
}

void step_stored(CodecStream* s) {
  if (s->state != CODEC_NEED_INPUT) {
    std::uint32_t limit = *s->limit;
    // The limit is read anew for each request. With a limit of 50000, a full first chunk of 40960
    // leaves a request of 9040; once 50000 bytes have passed, requests are 10 bytes each.
    s->count = s->output_total >= limit
                   ? STORED_MIN_REQUEST
                   : std::min<std::uint32_t>(limit - s->output_total, CODEC_STORED_CHUNK);
    s->buffer = s->stored_area;
    s->state = CODEC_NEED_INPUT;
    return;
  }
  std::uint32_t given = std::min(s->given, s->count);
  if (given == 0) {
    s->state = CODEC_FINISHED;
    s->count = 0;
    return;
  }
  // The buffer pointer stays as it is: the bytes are handed back from the very place the caller
  // put them.
  s->state = CODEC_OUTPUT_READY;
  s->count = given;
  s->input_total += given;
  s->output_total += given;
}

}  // namespace

CodecStream* open_compressor(int method, std::uint8_t** buffer_ret, std::uint32_t* count_ret,
                             const std::uint32_t* limit, unsigned threads) {
  if (method < CODEC_METHOD_STORED || method > CODEC_METHOD_3 || limit == nullptr) return nullptr;
  return open_stream(CODEC_KIND_COMPRESS, method, buffer_ret, count_ret, limit, threads);
}

CodecStream* open_decompressor(int method, std::uint8_t** buffer_ret, std::uint32_t* count_ret) {
  return open_stream(CODEC_KIND_DECOMPRESS,
                     method == CODEC_METHOD_STORED ? CODEC_METHOD_STORED : CODEC_METHOD_0,
                     buffer_ret, count_ret, &NO_LIMIT, 1);
}

std::uint16_t codec_step(CodecStream* stream, std::uint8_t** buffer_ret, std::uint32_t* count_ret,
                         std::uint32_t given) {
  if (stream == nullptr) return CODEC_FAILED;
  if (buffer_ret != nullptr) stream->given = given;
  // Relies on the order of the state values: CODEC_FINISHED and CODEC_FAILED are the two highest,
  // so an ended engine, whose fiber is empty, is not resumed.
  if (stream->state < CODEC_FINISHED) {
    if (stream->prepared != nullptr)
      step_prepared(stream);
    else if (stream->method == CODEC_METHOD_STORED)
      step_stored(stream);
    else
      resume_engine(stream);
  }
  if (buffer_ret != nullptr) *buffer_ret = stream->buffer;
  if (count_ret != nullptr) *count_ret = stream->count;
  stream->given = 0;
  return stream->state;
}

void close_codec(CodecStream* stream) {
  if (stream == nullptr) return;
  stream->stop_request = 1;
  if (stream->prepared != nullptr) {
    free_prepared(stream->prepared);
    (void)dos::free_memory(stream);
    return;
  }
  if (stream->method != CODEC_METHOD_STORED) {
    // The engine frees its blocks by ordinary calls on its way out, so dropping the suspended
    // fiber would leak them. Each pass answers a pending input request with end of input and a
    // pending output with stop, until the engine returns.
    while (stream->state < CODEC_FINISHED) {
      stream->given = 0;
      resume_engine(stream);
    }
  }
  free_stream(stream);
}

}  // namespace zok
