#include "zok/archive/block_stream.h"

#include <cstring>

#include "zok/blocks.h"
#include "zok/messages.h"

namespace zok {

namespace {

std::uint32_t min32(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// Writes all of `bytes`: TRANSFER_OK, TRANSFER_IO_ERROR or TRANSFER_DISK_FULL.
int write_all(dos::Handle file, const std::uint8_t* bytes, std::uint32_t count) {
  if (count == 0) return TRANSFER_OK;  // a write of 0 would cut the file
  std::uint32_t written = 0;
  if (dos::write_file(file, bytes, count, &written) != dos::DOS_OK) return TRANSFER_IO_ERROR;
  return written == count ? TRANSFER_OK : TRANSFER_DISK_FULL;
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

}  // namespace

std::int32_t codec_write(dos::Handle file, CodecStream* codec, const std::uint8_t* bytes,
                         std::uint32_t count, std::uint16_t* sum) {
  std::int32_t written = 0;
  auto drain = [&]() -> bool {
    while (codec->state == CODEC_OUTPUT_READY) {
      if (write_all(file, codec->buffer, codec->count) != TRANSFER_OK) return false;
      if (sum != nullptr) *sum = add_byte_sum(*sum, codec->buffer, codec->count);
      written += static_cast<std::int32_t>(codec->count);
      step(codec, 0);
    }
    return true;
  };
  if (bytes != nullptr) {
    while (count > 0) {
      if (!drain()) return -1;
      if (codec->state != CODEC_NEED_INPUT) return -1;  // the engine has ended
      std::uint32_t room = codec->count - codec->given;
      std::uint32_t n = min32(room, count);
      std::memcpy(codec->buffer + codec->given, bytes, n);
      codec->given += n;
      bytes += n;
      count -= n;
      if (codec->given == codec->count) {
        step(codec, codec->given);
        if (!drain()) return -1;
      }
    }
    return written;
  }
  // End of input: hand over what is pending, then nothing.
  while (codec->state == CODEC_NEED_INPUT || codec->state == CODEC_OUTPUT_READY) {
    if (codec->state == CODEC_NEED_INPUT) {
      step(codec, codec->given);
    } else if (!drain()) {
      return -1;
    }
  }
  return codec->state == CODEC_FINISHED ? written : -1;
}

std::int32_t codec_read(dos::Handle file, CodecStream* codec, std::uint8_t* destination,
                        std::uint32_t count, std::uint16_t* sum, std::uint32_t* limit,
                        CipherState* cipher) {
  std::uint32_t delivered = 0;
  for (;;) {
    switch (codec->state) {
      case CODEC_NEED_INPUT: {
        std::uint32_t room = codec->count;
        if (limit != nullptr) room = min32(room, *limit);
        std::uint32_t got = 0;
        if (room > 0 && dos::read_file(file, codec->buffer, room, &got) != dos::DOS_OK) return -1;
        if (limit != nullptr) *limit -= got;
        if (sum != nullptr) *sum = add_byte_sum(*sum, codec->buffer, got);
        if (cipher != nullptr) apply_keystream(cipher, codec->buffer, got);
        step(codec, got);
        break;
      }
      case CODEC_OUTPUT_READY: {
        std::uint32_t n = min32(codec->count, count - delivered);
        if (destination != nullptr) std::memcpy(destination + delivered, codec->buffer, n);
        delivered += n;
        take_output(codec, n);
        if (codec->count > 0) return static_cast<std::int32_t>(delivered);
        step(codec, 0);
        if (delivered == count) return static_cast<std::int32_t>(delivered);
        break;
      }
      case CODEC_FINISHED:
        return static_cast<std::int32_t>(delivered);
      default:
        return delivered < count ? -1 : static_cast<std::int32_t>(delivered);
    }
  }
}

int open_block(BlockStream* block, std::uint8_t mode) {
  if (block->open) return TRANSFER_OK;
  if (mode == BLOCK_WRITING) {
    block->uncompressed = 0;
    block->stored = 0;
    block->sum = 0;
    block->codec = open_compressor(block->method, nullptr, nullptr, &block->limit);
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

int close_block(BlockStream* block) {
  if (!block->open) return TRANSFER_OK;
  CodecStream* codec = block->codec;
  int result = TRANSFER_OK;
  if (block->mode == BLOCK_WRITING) {
    while (codec->state == CODEC_NEED_INPUT || codec->state == CODEC_OUTPUT_READY) {
      if (codec->state == CODEC_OUTPUT_READY && codec->count > 0) {
        if (block->enciphered) apply_keystream(&block->cipher, codec->buffer, codec->count);
        block->sum = add_byte_sum(block->sum, codec->buffer, codec->count);
        result = write_all(block->file, codec->buffer, codec->count);
        if (result != TRANSFER_OK) break;
        block->stored += codec->count;
        block->position += codec->count;
        codec->count = 0;
      }
      // Once the limit is reached the compressor must not run again.
      if (block->stored >= block->limit) {
        result = TRANSFER_LIMIT;
        break;
      }
      step(codec, 0);
    }
    block->input_total = codec->input_total;
  }
  close_codec(codec);
  block->codec = nullptr;
  block->open = 0;
  return result;
}

int transfer(TransferEnd* source, TransferEnd* destination) {
  show_progress(0);
  std::uint32_t remaining = source->count;

  if (destination != nullptr && destination->codec != nullptr) {
    CodecStream* c = destination->codec;
    while (remaining > 0) {
      switch (c->state) {
        case CODEC_NEED_INPUT: {
          std::uint32_t n = min32(c->count, remaining);
          std::uint32_t got = 0;
          if (source->codec != nullptr) {
            std::int32_t r = codec_read(source->file, source->codec, c->buffer, n,
                                        source->summing ? &source->sum : nullptr, &source->limit,
                                        source->cipher);
            got = r > 0 ? static_cast<std::uint32_t>(r) : 0;
          } else {
            if (dos::read_file(source->file, c->buffer, n, &got) != dos::DOS_OK) got = 0;
            if (source->summing) source->sum = add_byte_sum(source->sum, c->buffer, got);
            if (source->cipher != nullptr) apply_keystream(source->cipher, c->buffer, got);
          }
          if (got == 0) return TRANSFER_SOURCE_ENDED;
          show_progress(got);
          remaining -= got;
          c->given = got;
          break;
        }
        case CODEC_OUTPUT_READY: {
          if (destination->cipher != nullptr) apply_keystream(destination->cipher, c->buffer, c->count);
          if (destination->summing) destination->sum = add_byte_sum(destination->sum, c->buffer, c->count);
          int w = write_all(destination->file, c->buffer, c->count);
          if (w != TRANSFER_OK) return w;
          destination->count += c->count;
          if (destination->count >= destination->limit) {
            c->count = 0;
            return TRANSFER_LIMIT;
          }
          break;
        }
        default:
          return TRANSFER_SOURCE_ENDED;
      }
      (void)codec_step(c, nullptr, nullptr, 0);
    }
    return TRANSFER_OK;
  }

  // Raw copy, decompression into a file, or a skip.
  CodecStream* s = source->codec;
  std::uint8_t* buffer = nullptr;
  // Output of a decompressor is its window: encipher a copy, never in place.
  if (s == nullptr || (destination != nullptr && destination->cipher != nullptr)) {
    buffer = static_cast<std::uint8_t*>(try_alloc_zeroed(RAW_CHUNK));
    if (buffer == nullptr) return TRANSFER_NO_MEMORY;
  }
  int result = TRANSFER_OK;
  while (remaining > 0) {
    std::uint8_t* chunk_bytes = buffer;
    std::uint32_t chunk = 0;
    if (s != nullptr) {
      while (s->state != CODEC_OUTPUT_READY) {
        if (s->state != CODEC_NEED_INPUT) {
          free_block(buffer);
          return TRANSFER_SOURCE_ENDED;
        }
        std::uint32_t room = min32(s->count, source->limit);
        std::uint32_t got = 0;
        if (room > 0 && dos::read_file(source->file, s->buffer, room, &got) != dos::DOS_OK) {
          free_block(buffer);
          return TRANSFER_IO_ERROR;
        }
        source->limit -= got;
        if (source->summing) source->sum = add_byte_sum(source->sum, s->buffer, got);
        if (source->cipher != nullptr) apply_keystream(source->cipher, s->buffer, got);
        step(s, got);
      }
      chunk = min32(min32(s->count, remaining), RAW_CHUNK);
      if (buffer != nullptr) {
        std::memcpy(buffer, s->buffer, chunk);
      } else {
        chunk_bytes = s->buffer;
      }
    } else {
      chunk = min32(RAW_CHUNK, remaining);
      std::uint32_t got = 0;
      if (dos::read_file(source->file, buffer, chunk, &got) != dos::DOS_OK) {
        result = TRANSFER_IO_ERROR;
        break;
      }
      if (source->summing) source->sum = add_byte_sum(source->sum, buffer, got);
      if (source->cipher != nullptr) apply_keystream(source->cipher, buffer, got);
      if (got < chunk) {
        result = TRANSFER_SOURCE_ENDED;
        break;
      }
    }
    if (destination != nullptr) {
      if (destination->cipher != nullptr) apply_keystream(destination->cipher, chunk_bytes, chunk);
      int w = write_all(destination->file, chunk_bytes, chunk);
      if (w != TRANSFER_OK) {
        result = w;
        break;
      }
      destination->count += chunk;
      if (destination->summing) destination->sum = add_byte_sum(destination->sum, chunk_bytes, chunk);
    }
    show_progress(chunk);
    remaining -= chunk;
    if (s != nullptr) {
      take_output(s, chunk);
      if (s->count == 0) step(s, 0);
    }
  }
  free_block(buffer);
  return result;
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
  return result;
}

int unpack_to_file(BlockStream* r, dos::Handle file, std::uint32_t count) {
  int opened = open_block(r, BLOCK_READING);
  if (opened != TRANSFER_OK) return opened;
  TransferEnd source = reading_end(r, count);
  TransferEnd destination = {};
  destination.file = file;
  destination.limit = 0xFFFFFFFFu;
  int result = transfer(&source, &destination);
  after_reading(r, source, count);
  return result;
}

}  // namespace zok
