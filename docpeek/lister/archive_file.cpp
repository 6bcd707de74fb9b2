/*
 * Connects the listing code to a file on disk by wrapping a DOS handle in an ArchiveInput with a
 * positional read callback. The input keeps a pointer to the ArchiveFile, so that record must stay
 * in place and open while the input is used.
 */
#include "docpeek/lister/archive_file.h"

namespace docpeek {

namespace {

int read_file_at(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                 std::uint32_t* got_ret) {
  ArchiveFile* file = static_cast<ArchiveFile*>(context);
  *got_ret = 0;
  // Seeking before each read makes calls independent of their order and of where the size lookup
  // left the file position.
  if (dos::seek_file(file->handle, static_cast<std::int64_t>(offset), dos::SEEK_FROM_START) != 0)
    return 1;
  std::uint32_t got = 0;
  if (dos::read_file(file->handle, buffer, count, &got) != 0) return 1;
  *got_ret = got;
  return 0;
}

}  // namespace

dos::Error open_archive_file(const char* path, ArchiveFile* file, ArchiveInput* input_ret) {
  // Cleared first, so close_archive_file does nothing after a failed open.
  file->open = false;
  dos::Error err = dos::open_file(path, dos::OPEN_READ, &file->handle);
  if (err != 0) return err;
  file->open = true;
  std::uint32_t size = 0;
  err = dos::seek_file(file->handle, 0, dos::SEEK_FROM_END, &size);
  if (err != 0) {
    close_archive_file(file);
    return err;
  }
  *input_ret = ArchiveInput{file, read_file_at, size};
  return 0;
}

void close_archive_file(ArchiveFile* file) {
  if (!file->open) return;
  // Nothing was written, so a failing close loses nothing.
  (void)dos::close_file(file->handle);
  file->open = false;
}

int read_archive_listing(const char* path, ArchiveKind kind, std::uint32_t entry_limit,
                         ListingText* listing) {
  ArchiveFile file{};
  ArchiveInput input{};
  if (open_archive_file(path, &file, &input) != 0) return LISTING_EIO;
  // The ArchiveInput argument selects the other overload, so this is not recursion.
  const int result = read_archive_listing(input, kind, entry_limit, listing);
  close_archive_file(&file);
  return result;
}

}  // namespace docpeek
