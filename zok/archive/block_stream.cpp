#include "zok/archive/block_stream.h"

#include <cstring>

#include "zok/archive/memory.h"

namespace zok {

namespace {

std::uint32_t min32(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// A transfer end over a file with optional sum, limit and cipher, for the
// byte-level codec access, which takes them as pointers.
TransferEnd file_end(dos::Handle file, std::uint16_t* sum, std::uint32_t* limit, CipherState* cipher) {
  TransferEnd end = {};
  end.file = file;
  end.limit = limit != nullptr ? *limit : CODEC_NO_LIMIT;
  end.summing = sum != nullptr ? 1 : 0;
  end.sum = sum != nullptr ? *sum : 0;
  end.cipher = cipher;
  return end;
}

void give_back(const TransferEnd& end, std::uint16_t* sum, std::uint32_t* limit) {
  if (sum != nullptr) *sum = end.sum;
  if (limit != nullptr) *limit = end.limit;
}

void report(const TransferEnd* source, const TransferEnd* destination, std::uint32_t units) {
  if (source->progress != nullptr) {
    source->progress(source->progress_context, units);
  } else if (destination != nullptr && destination->progress != nullptr) {
    destination->progress(destination->progress_context, units);
  }
}

// Reads up to `count` stored bytes: sums them as they lie in the file, then
// deciphers them. *got_ret is 0 after a failed read, which the callers
// treat as the end of the source.
int read_stored(TransferEnd* end, std::uint8_t* bytes, std::uint32_t count, std::uint32_t* got_ret) {
  *got_ret = 0;
  if (count == 0) return TRANSFER_OK;
  if (dos::read_file(end->file, bytes, count, got_ret) != dos::DOS_OK) {
    *got_ret = 0;
    end->read_failed = 1;
    return TRANSFER_IO_ERROR;
  }
  if (end->summing) end->sum = add_byte_sum(end->sum, bytes, *got_ret);
  if (end->cipher != nullptr) apply_keystream(end->cipher, bytes, *got_ret);
  return TRANSFER_OK;
}

// Writes `count` stored bytes (enciphered first, then summed) to the file or
// the sink, and counts them. The bytes are changed in place by the cipher.
int write_stored(TransferEnd* end, std::uint8_t* bytes, std::uint32_t count) {
  if (count == 0) return TRANSFER_OK;  // a write of 0 would cut the file
  if (end->cipher != nullptr) apply_keystream(end->cipher, bytes, count);
  if (end->summing) end->sum = add_byte_sum(end->sum, bytes, count);
  if (end->sink != nullptr) {
    if (end->sink(end->sink_context, bytes, count) != 0) return TRANSFER_IO_ERROR;
  } else {
    std::uint32_t written = 0;
    if (dos::write_file(end->file, bytes, count, &written) != dos::DOS_OK) return TRANSFER_IO_ERROR;
    if (written != count) return TRANSFER_DISK_FULL;
  }
  end->count += count;
  return TRANSFER_OK;
}

// Marks `n` bytes of a stream's output as taken.
void take_output(CodecStream* codec, std::uint32_t n) {
  codec->buffer += n;
  codec->count -= n;
}

void step(CodecStream* codec, std::uint32_t given) {
  codec->given = given;
  (void)codec_step(codec, nullptr, nullptr, 0);
}

// Steps a decompressor until it offers output, feeding it stored bytes of
// `end` (at most end->limit, counted down) whenever it asks. TRANSFER_OK
// with output ready, TRANSFER_SOURCE_ENDED once it has finished or failed,
// TRANSFER_IO_ERROR when a read failed.
int feed_decompressor(TransferEnd* end, CodecStream* codec) {
  while (codec->state == CODEC_NEED_INPUT) {
    std::uint32_t got = 0;
    if (read_stored(end, codec->buffer, min32(codec->count, end->limit), &got) != TRANSFER_OK) {
      return TRANSFER_IO_ERROR;
    }
    end->limit -= got;
    step(codec, got);
  }
  return codec->state == CODEC_OUTPUT_READY ? TRANSFER_OK : TRANSFER_SOURCE_ENDED;
}

// Writes every output a compressor offers to `end`, stepping it after each,
// until it asks for input or ends. With `stop_at_limit` it stops instead,
// output taken and not stepped again, once end->count has reached
// end->limit (TRANSFER_LIMIT). Otherwise TRANSFER_OK or the write's failure.
int drain_compressor(TransferEnd* end, CodecStream* codec, bool stop_at_limit) {
  while (codec->state == CODEC_OUTPUT_READY) {
    int written = write_stored(end, codec->buffer, codec->count);
    if (written != TRANSFER_OK) return written;
    codec->count = 0;
    // Once the limit is reached the compressor must not run again.
    if (stop_at_limit && end->count >= end->limit) return TRANSFER_LIMIT;
    step(codec, 0);
  }
  return TRANSFER_OK;
}

// transfer with a compressor at the destination.
int compress_into(TransferEnd* source, TransferEnd* destination) {
  CodecStream* c = destination->codec;
  std::uint32_t remaining = source->count;
  while (remaining > 0) {
    int drained = drain_compressor(destination, c, true);
    if (drained != TRANSFER_OK) return drained;
    if (c->state != CODEC_NEED_INPUT) return TRANSFER_SOURCE_ENDED;
    std::uint32_t n = min32(c->count, remaining);
    std::uint32_t got = 0;
    if (source->codec != nullptr) {
      std::uint16_t* sum = source->summing ? &source->sum : nullptr;
      std::int32_t r = codec_read(source->file, source->codec, c->buffer, n, sum, &source->limit,
                                  source->cipher);
      got = r > 0 ? static_cast<std::uint32_t>(r) : 0;
    } else {
      if (read_stored(source, c->buffer, n, &got) != TRANSFER_OK) return TRANSFER_IO_ERROR;
    }
    if (got == 0) return TRANSFER_SOURCE_ENDED;
    report(source, destination, got);
    remaining -= got;
    step(c, got);
  }
  // Output offered for the last input waits for the next move or for
  // close_block, which check it against the limit.
  return TRANSFER_OK;
}

// transfer out of a decompressor: into a file or sink, or skipped.
int decompress_out(TransferEnd* source, TransferEnd* destination) {
  CodecStream* s = source->codec;
  std::uint32_t remaining = source->count;
  // The output is the decompressor's window: encipher a copy, never in place.
  std::uint8_t* copy = nullptr;
  if (destination != nullptr && destination->cipher != nullptr) {
    copy = static_cast<std::uint8_t*>(try_alloc_zeroed(RAW_CHUNK));
    if (copy == nullptr) return TRANSFER_NO_MEMORY;
  }
  int result = TRANSFER_OK;
  while (remaining > 0) {
    result = feed_decompressor(source, s);
    if (result != TRANSFER_OK) break;
    std::uint32_t chunk = min32(min32(s->count, remaining), RAW_CHUNK);
    if (destination != nullptr) {
      std::uint8_t* bytes = s->buffer;
      if (copy != nullptr) {
        std::memcpy(copy, s->buffer, chunk);
        bytes = copy;
      }
      result = write_stored(destination, bytes, chunk);
      if (result != TRANSFER_OK) break;
    }
    report(source, destination, chunk);
    remaining -= chunk;
    take_output(s, chunk);
    if (s->count == 0) step(s, 0);
  }
  free_block(copy);
  return result;
}

// transfer of raw stored bytes: a copy, or a skip that only sums.
int copy_raw(TransferEnd* source, TransferEnd* destination) {
  std::uint32_t remaining = source->count;
  auto* buffer = static_cast<std::uint8_t*>(try_alloc_zeroed(RAW_CHUNK));
  if (buffer == nullptr) return TRANSFER_NO_MEMORY;
  int result = TRANSFER_OK;
  while (remaining > 0) {
    std::uint32_t chunk = min32(RAW_CHUNK, remaining);
    std::uint32_t got = 0;
    result = read_stored(source, buffer, chunk, &got);
    if (result != TRANSFER_OK) break;
    if (got < chunk) {
      result = TRANSFER_SOURCE_ENDED;
      break;
    }
    if (destination != nullptr) {
      result = write_stored(destination, buffer, chunk);
      if (result != TRANSFER_OK) break;
    }
    report(source, destination, chunk);
    remaining -= chunk;
  }
  free_block(buffer);
  return result;
}

}  // namespace

std::int32_t codec_write(dos::Handle file, CodecStream* codec, const std::uint8_t* bytes,
                         std::uint32_t count, std::uint16_t* sum) {
  TransferEnd end = file_end(file, sum, nullptr, nullptr);
  int result = TRANSFER_OK;
  if (bytes != nullptr) {
    while (count > 0 && result == TRANSFER_OK) {
      result = drain_compressor(&end, codec, false);
      if (result != TRANSFER_OK) break;
      if (codec->state != CODEC_NEED_INPUT) return -1;  // the engine has ended
      std::uint32_t n = min32(codec->count - codec->given, count);
      std::memcpy(codec->buffer + codec->given, bytes, n);
      codec->given += n;
      bytes += n;
      count -= n;
      if (codec->given == codec->count) {
        step(codec, codec->given);
        result = drain_compressor(&end, codec, false);
      }
    }
  } else {
    // End of input: hand over what is pending, then nothing.
    result = drain_compressor(&end, codec, false);
    while (result == TRANSFER_OK && codec->state == CODEC_NEED_INPUT) {
      step(codec, codec->given);
      result = drain_compressor(&end, codec, false);
    }
    if (result == TRANSFER_OK && codec->state != CODEC_FINISHED) return -1;
  }
  give_back(end, sum, nullptr);
  return result == TRANSFER_OK ? static_cast<std::int32_t>(end.count) : -1;
}

std::int32_t codec_read(dos::Handle file, CodecStream* codec, std::uint8_t* destination,
                        std::uint32_t count, std::uint16_t* sum, std::uint32_t* limit,
                        CipherState* cipher) {
  TransferEnd end = file_end(file, sum, limit, cipher);
  std::uint32_t delivered = 0;
  std::int32_t result = 0;
  for (;;) {
    int fed = feed_decompressor(&end, codec);
    if (fed == TRANSFER_IO_ERROR) {
      result = -1;
      break;
    }
    if (fed != TRANSFER_OK) {
      // Finished: what was delivered; failed: broken while bytes are wanted.
      bool broken = codec->state != CODEC_FINISHED && delivered < count;
      result = broken ? -1 : static_cast<std::int32_t>(delivered);
      break;
    }
    std::uint32_t n = min32(codec->count, count - delivered);
    if (destination != nullptr) std::memcpy(destination + delivered, codec->buffer, n);
    delivered += n;
    take_output(codec, n);
    if (codec->count > 0) {
      result = static_cast<std::int32_t>(delivered);
      break;
    }
    step(codec, 0);
    if (delivered == count) {
      result = static_cast<std::int32_t>(delivered);
      break;
    }
  }
  give_back(end, sum, limit);
  return result;
}

int open_block(BlockStream* block, std::uint8_t mode) {
  if (block->open) return TRANSFER_OK;
  if (mode == BLOCK_WRITING) {
    block->uncompressed = 0;
    block->stored = 0;
    block->sum = 0;
    block->codec = open_compressor(block->method, nullptr, nullptr, &block->limit, block->threads);
  } else {
    block->sum = 0;
    if (dos::seek_file(block->file, block->position, dos::SEEK_FROM_START) != dos::DOS_OK) {
      return TRANSFER_IO_ERROR;
    }
    block->codec = open_decompressor(block->method, nullptr, nullptr);
  }
  if (block->codec == nullptr) return TRANSFER_NO_MEMORY;
  block->mode = mode;
  block->open = 1;
  return TRANSFER_OK;
}

namespace {

TransferEnd reading_end(BlockStream* r, std::uint32_t count) {
  TransferEnd end = {};
  end.file = r->file;
  end.count = count;
  end.limit = r->stored;
  end.codec = r->codec;
  end.summing = 1;
  end.sum = r->sum;
  end.cipher = r->enciphered ? &r->cipher : nullptr;
  end.progress = r->progress;
  end.progress_context = r->progress_context;
  return end;
}

TransferEnd writing_end(BlockStream* w) {
  TransferEnd end = {};
  end.file = w->file;
  end.count = 0;
  end.limit = w->limit > w->stored ? w->limit - w->stored : 0;
  end.codec = w->codec;
  end.summing = 1;
  end.sum = w->sum;
  end.cipher = w->enciphered ? &w->cipher : nullptr;
  end.progress = w->progress;
  end.progress_context = w->progress_context;
  return end;
}

void after_reading(BlockStream* r, const TransferEnd& end, std::uint32_t count) {
  r->uncompressed += count;
  r->sum = end.sum;
  r->stored = end.limit;
}

void after_writing(BlockStream* w, const TransferEnd& end, std::uint32_t count) {
  w->uncompressed += count;
  w->stored += end.count;
  w->position += end.count;
  w->input_total = w->codec->input_total;
  w->sum = end.sum;
}

}  // namespace

int close_block(BlockStream* block) {
  if (!block->open) return TRANSFER_OK;
  CodecStream* codec = block->codec;
  int result = TRANSFER_OK;
  if (block->mode == BLOCK_WRITING) {
    TransferEnd end = writing_end(block);
    end.limit = block->limit;
    end.count = block->stored;
    while (result == TRANSFER_OK &&
           (codec->state == CODEC_NEED_INPUT || codec->state == CODEC_OUTPUT_READY)) {
      if (codec->state == CODEC_NEED_INPUT) {
        if (end.count >= end.limit) {
          result = TRANSFER_LIMIT;
          break;
        }
        step(codec, 0);  // nothing more: the compressor ends its stream
      }
      result = drain_compressor(&end, codec, true);
    }
    block->position += end.count - block->stored;
    block->stored = end.count;
    block->sum = end.sum;
    block->input_total = codec->input_total;
  }
  close_codec(codec);
  block->codec = nullptr;
  block->open = 0;
  return result;
}

void abandon_block(BlockStream* block) {
  close_codec(block->codec);
  block->codec = nullptr;
  block->open = 0;
}

int transfer(TransferEnd* source, TransferEnd* destination) {
  report(source, destination, 0);
  if (destination != nullptr && destination->codec != nullptr) return compress_into(source, destination);
  if (source->codec != nullptr) return decompress_out(source, destination);
  return copy_raw(source, destination);
}

int copy_through(BlockStream* r, BlockStream* w, std::uint32_t count) {
  int opened = open_block(r, BLOCK_READING);
  if (opened != TRANSFER_OK) return opened;
  if (w != nullptr) {
    opened = open_block(w, BLOCK_WRITING);
    if (opened != TRANSFER_OK) return opened;
  }
  TransferEnd source = reading_end(r, count);
  TransferEnd destination = w != nullptr ? writing_end(w) : TransferEnd{};
  int result = transfer(&source, w != nullptr ? &destination : nullptr);
  after_reading(r, source, count);
  if (w != nullptr) after_writing(w, destination, count);
  return result;
}

int pack_file(BlockStream* w, dos::Handle file, std::uint32_t count) {
  int opened = open_block(w, BLOCK_WRITING);
  if (opened != TRANSFER_OK) return opened;
  if (count == 0) return TRANSFER_OK;
  TransferEnd source = {};
  source.file = file;
  source.count = count;
  TransferEnd destination = writing_end(w);
  int result = transfer(&source, &destination);
  after_writing(w, destination, count);
  if (result == TRANSFER_IO_ERROR && source.read_failed) result = TRANSFER_SOURCE_FAILED;
  return result;
}

namespace {

int unpack(BlockStream* r, TransferEnd* destination, std::uint32_t count) {
  int opened = open_block(r, BLOCK_READING);
  if (opened != TRANSFER_OK) return opened;
  TransferEnd source = reading_end(r, count);
  destination->limit = 0xFFFFFFFFu;
  int result = transfer(&source, destination);
  after_reading(r, source, count);
  return result;
}

}  // namespace

int unpack_to_file(BlockStream* r, dos::Handle file, std::uint32_t count) {
  TransferEnd destination = {};
  destination.file = file;
  return unpack(r, &destination, count);
}

int unpack_to_sink(BlockStream* r, SinkFn sink, void* context, std::uint32_t count) {
  TransferEnd destination = {};
  destination.sink = sink;
  destination.sink_context = context;
  return unpack(r, &destination, count);
}

int sum_rest_of_block(BlockStream* r) {
  if (!r->open && dos::seek_file(r->file, r->position, dos::SEEK_FROM_START) != dos::DOS_OK) {
    return TRANSFER_IO_ERROR;
  }
  TransferEnd source = {};
  source.file = r->file;
  source.count = r->stored;
  source.limit = r->stored;
  source.summing = 1;
  source.sum = r->sum;
  source.progress = r->progress;
  source.progress_context = r->progress_context;
  int result = transfer(&source, nullptr);
  r->sum = source.sum;
  r->stored = 0;
  return result;
}

}  // namespace zok
