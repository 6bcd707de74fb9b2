// DocReader: the one buffered, seekable byte reader over an open document.
//
// The reader keeps one window of the file in a caller-supplied buffer and
// serves single-byte reads in both directions from it. A forward read past
// the window loads the next window; a backward move before it loads a
// window centred on the target, so that a backward scan and the forward
// re-read that follows stay inside one window. No DOS call is made while
// accesses stay inside the window.
//
// Invariant: index <= buffer_size and valid <= buffer_size; bytes at
// buffer[0 .. valid) are file bytes buffer_start .. buffer_start + valid.
#pragma once
#include <cstdint>

#include "dos/error.h"
#include "dos/file.h"

namespace docpeek {

struct DocReader {
  dos::Handle handle = 0;
  std::uint32_t index = 0;         // position of the next byte inside the buffer
  std::uint8_t* buffer = nullptr;  // caller's buffer; null while closed
  std::uint32_t valid = 0;         // bytes the last fill placed in the buffer
  std::uint32_t buffer_start = 0;  // file offset of buffer[0]
  std::uint32_t buffer_size = 0;   // capacity of the buffer
  dos::Error last_error = 0;       // DOS error of the last failed call, else 0
};

// Opens `name` with a DOS access mode (dos::OPEN_READ) and fills the buffer
// from offset 0. REQUIRES: buffer_size > 0. On failure the reader stays
// closed and the DOS error is returned.
[[nodiscard]] dos::Error reader_open(DocReader* reader, const char* name, std::uint8_t* buffer,
                                     std::uint32_t buffer_size, std::uint8_t mode);

// Closes the handle and marks the reader closed; harmless when closed.
void reader_close(DocReader* reader);

// Whether the reader holds an open file.
inline bool reader_is_open(const DocReader* reader) { return reader->buffer != nullptr; }

// Slow paths of the inline reads below.
int read_byte_refill(DocReader* reader);
int read_byte_backward_refill(DocReader* reader);

// Next byte (0..255), or -1 at the end of the file (or after a read error,
// which is kept in last_error).
inline int read_byte(DocReader* reader) {
  if (reader->index < reader->valid) return reader->buffer[reader->index++];
  return read_byte_refill(reader);
}

// The byte before the position, moving the position back one; -1 at the
// start of the file (the position stays).
inline int read_byte_backward(DocReader* reader) {
  if (reader->index > 0 && reader->index <= reader->valid) return reader->buffer[--reader->index];
  return read_byte_backward_refill(reader);
}

// One byte back inside the buffer; nothing at index 0.
inline void put_back(DocReader* reader) {
  if (reader->index > 0) --reader->index;
}

// Moves to a file position. Inside the window only the index moves; beyond
// it the next window starts at `position`; before it the window is centred
// on `position`. A position past the end of the file is allowed (the next
// read returns -1).
[[nodiscard]] dos::Error reader_seek(DocReader* reader, std::uint32_t position);

// reader_seek for callers that go on regardless: a failed move leaves an
// empty window at `position`, so the next read returns -1; the error stays
// in last_error.
inline void reader_move(DocReader* reader, std::uint32_t position) {
  (void)reader_seek(reader, position);
}

// Current position: buffer_start + index.
inline std::uint32_t reader_tell(const DocReader* reader) {
  return reader->buffer_start + reader->index;
}

// Moves to `position` with at least `need` bytes from it in the window
// (fewer only where the file ends; `need` at most the buffer's size):
// inside the window only the index moves, else a window starting at
// `position` is loaded. For scans that look at the window's bytes directly.
[[nodiscard]] dos::Error reader_window_at(DocReader* reader, std::uint32_t position, std::uint32_t need);

// Size of the file; the position is unchanged.
[[nodiscard]] dos::Error reader_file_size(DocReader* reader, std::uint32_t* size_ret);

}  // namespace docpeek
