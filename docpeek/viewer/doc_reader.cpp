#include "docpeek/viewer/doc_reader.h"

namespace docpeek {
namespace {

// Loads the window at the DOS position `start`. On a failed read the
// window is empty, which every read treats as the end of the file.
dos::Error fill(DocReader* reader, std::uint32_t start) {
  reader->buffer_start = start;
  reader->index = 0;
  reader->valid = 0;
  std::uint32_t got = 0;
  dos::Error err = dos::read_file(reader->handle, reader->buffer, reader->buffer_size, &got);
  if (err != dos::DOS_OK) {
    reader->last_error = err;
    return err;
  }
  reader->valid = got > reader->buffer_size ? reader->buffer_size : got;
  return dos::DOS_OK;
}

// Places a window starting at `start` (DOS seek, then fill).
dos::Error load_window(DocReader* reader, std::uint32_t start) {
  dos::Error err = dos::seek_file(reader->handle, start, dos::SEEK_FROM_START);
  if (err != dos::DOS_OK) {
    reader->last_error = err;
    reader->buffer_start = start;
    reader->index = 0;
    reader->valid = 0;
    return err;
  }
  return fill(reader, start);
}

}  // namespace

dos::Error reader_open(DocReader* reader, const char* name, std::uint8_t* buffer,
                       std::uint32_t buffer_size, std::uint8_t mode) {
  dos::Handle handle = 0;
  dos::Error err = dos::open_file(name, mode, &handle);
  if (err != dos::DOS_OK) return err;
  *reader = DocReader{};
  reader->handle = handle;
  reader->buffer = buffer;
  reader->buffer_size = buffer_size;
  err = fill(reader, 0);
  if (err != dos::DOS_OK) {
    (void)dos::close_file(handle);
    *reader = DocReader{};
    return err;
  }
  return dos::DOS_OK;
}

void reader_close(DocReader* reader) {
  if (!reader_is_open(reader)) return;
  (void)dos::close_file(reader->handle);
  *reader = DocReader{};
}

int read_byte_refill(DocReader* reader) {
  if (!reader_is_open(reader)) return -1;
  // A short fill means the file ended inside the window.
  if (reader->valid < reader->buffer_size || reader->index < reader->valid) return -1;
  std::uint32_t next = reader->buffer_start + reader->buffer_size;
  if (next < reader->buffer_start) return -1;  // 32-bit offsets end here
  if (load_window(reader, next) != dos::DOS_OK) return -1;
  if (reader->index < reader->valid) return reader->buffer[reader->index++];
  return -1;
}

int read_byte_backward_refill(DocReader* reader) {
  if (!reader_is_open(reader)) return -1;
  if (reader->index > reader->valid) {
    // The position lies past the end of the file: the byte before it is
    // the last byte the window holds, if any.
    reader->index = reader->valid;
    if (reader->index > 0) return reader->buffer[--reader->index];
  }
  if (reader->buffer_start == 0) return -1;
  std::uint32_t target = reader->buffer_start - 1;
  if (reader_seek(reader, target) != dos::DOS_OK) return -1;
  if (reader->index < reader->valid) return reader->buffer[reader->index];
  // The target lay past the end of the file: step to its last byte.
  if (reader->valid == 0) return -1;
  reader->index = reader->valid - 1;
  return reader->buffer[reader->index];
}

dos::Error reader_window_at(DocReader* reader, std::uint32_t position, std::uint32_t need) {
  if (!reader_is_open(reader)) return dos::DOS_EBAD_HANDLE;
  const std::uint32_t start = reader->buffer_start;
  if (position >= start && position - start < reader->valid && reader->valid - (position - start) >= need) {
    reader->index = position - start;
    return dos::DOS_OK;
  }
  return load_window(reader, position);
}

dos::Error reader_seek(DocReader* reader, std::uint32_t position) {
  if (!reader_is_open(reader)) return dos::DOS_EBAD_HANDLE;
  std::uint32_t start = reader->buffer_start;
  if (position >= start && position - start < reader->valid) {
    reader->index = position - start;
    return dos::DOS_OK;
  }
  if (position >= start) return load_window(reader, position);
  // Backwards: centre the new window on the target.
  std::uint32_t half = reader->buffer_size / 2;
  std::uint32_t new_start = position > half ? position - half : 0;
  dos::Error err = load_window(reader, new_start);
  reader->index = position - new_start;  // <= half < buffer_size
  return err;
}

dos::Error reader_file_size(DocReader* reader, std::uint32_t* size_ret) {
  if (!reader_is_open(reader)) return dos::DOS_EBAD_HANDLE;
  std::uint32_t here = 0, size = 0;
  dos::Error err = dos::seek_file(reader->handle, 0, dos::SEEK_FROM_CURRENT, &here);
  if (err == dos::DOS_OK) err = dos::seek_file(reader->handle, 0, dos::SEEK_FROM_END, &size);
  if (err == dos::DOS_OK) err = dos::seek_file(reader->handle, here, dos::SEEK_FROM_START);
  if (err != dos::DOS_OK) {
    reader->last_error = err;
    return err;
  }
  *size_ret = size;
  return dos::DOS_OK;
}

}  // namespace docpeek
