#include "zok/archive/catalog.h"

#include <cstdio>
#include <cstring>

#include "zok/archive/block_stream.h"
#include "zok/archive/cipher.h"
#include "zok/blocks.h"
#include "zok/language.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/fragment_end.h"

namespace zok {

namespace {

constexpr std::uint32_t NO_LIMIT = CODEC_NO_LIMIT;

// Replaces the extension of an 8.3 name by a three-digit fragment number.
void fragment_name(const char* name, unsigned number, char* out) {
  std::size_t stem = 0;
  while (name[stem] != 0 && name[stem] != '.' && stem < 8) ++stem;
  std::snprintf(out, 13, "%.*s.%03u", static_cast<int>(stem), name, number % 1000);
}

// Reads the catalog of the open archive into the run state. 0, or 1 when
// the file is not an archive.
int load_catalog(dos::Handle file, std::uint32_t file_size) {
  const ArchiveHeader& h = g_run.header;
  g_run.total_uncompressed = 0;
  g_run.total_stored = 0;
  if (h.catalog_offset < DATA_START || h.catalog_offset > file_size) return 1;
  if (h.record_count == 0) return 0;
  if (h.record_count > MAX_CATALOG_RECORDS) return 1;

  auto* entries = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry) * h.record_count));
  g_run.catalog = entries;
  g_run.catalog_count = h.record_count;
  if (dos::seek_file(file, h.catalog_offset, dos::SEEK_FROM_START) != dos::DOS_OK) return 1;
  CodecStream* codec = open_decompressor(CATALOG_DECOMPRESSOR_METHOD, nullptr, nullptr);
  if (codec == nullptr) fail_memory();
  show_message(MSG_READING_DIR, MSG_STATUS, g_run.archive_path);

  std::uint16_t sum = 0;
  int result = 0;
  FileEntry* first_in_block = nullptr;
  char path[MAX_STORED_PATH + 2];
  for (std::uint32_t i = 0; i < h.record_count && result == 0; ++i) {
    FileEntry* e = &entries[i];
    int path_len = read_catalog_record(file, codec, &e->record, path, &sum);
    if (path_len < 0) {
      result = 1;
      break;
    }
    g_run.total_stored += e->record.block_stored;
    g_run.total_uncompressed += e->record.length;
    int name_start = path_len;
    while (name_start > 0 && path[name_start - 1] != '\\' && path[name_start - 1] != ':') --name_start;
    std::size_t name_len = static_cast<std::size_t>(path_len - name_start);
    if (name_len == 0 || name_len > 12) {
      result = 1;
      break;
    }
    std::memcpy(e->name, path + name_start, name_len);
    e->name[name_len] = 0;
    e->directory = intern_string(path, static_cast<std::size_t>(name_start));
    // Blocks must nest as written: FIRST opens one, LAST closes it.
    bool first = e->record.flags & RECORD_FIRST_IN_BLOCK;
    bool last = e->record.flags & RECORD_LAST_IN_BLOCK;
    if (first == (first_in_block != nullptr)) {
      result = 1;
      break;
    }
    if (first) first_in_block = e;
    if (last) {
      // A block outside the data area is left to the readers of member
      // data, which report it as a damaged member.
      first_in_block->record.block_stored = e->record.block_stored;
      first_in_block = nullptr;
    }
    e->next = i + 1 < h.record_count ? &entries[i + 1] : nullptr;
  }
  if (result == 0 && first_in_block != nullptr) result = 1;  // the last block never ends
  if (result == 0) {
    // Read the stream to its end so that the sum covers every stored byte.
    if (codec_read(file, codec, nullptr, NO_LIMIT, &sum, nullptr, nullptr) < 0) result = 1;
  }
  close_codec(codec);
  if (result == 0 && sum != h.catalog_sum) result = 1;
  return result;
}

void check_password() {
  while (!(g_run.password_given && g_run.old_key.check == g_run.header.password_check)) {
    if (g_run.password_given) {
      show_message(MSG_BAD_PASSWORD, MSG_LINE);
      (void)count_lines(25);
      g_run.screen_lines = 0;
    }
    char password[MAX_PASSWORD + 2] = {};
    ask_password(MSG_ENTER_PASSWORD, password);
    derive_cipher_state(password, &g_run.old_key);
    std::memset(password, 0, sizeof password);
    g_run.password_given = true;
    if (!g_run.new_password_named) {
      g_run.new_key = g_run.old_key;
      g_run.new_password_given = true;
    }
  }
}

}  // namespace

void close_archive() {
  if (g_run.archive_handle != 0) {
    (void)dos::close_file(g_run.archive_handle);
    g_run.archive_handle = 0;
  }
  free_block(g_run.catalog);
  g_run.catalog = nullptr;
  g_run.catalog_count = 0;
}

void print_summary(const char* path) {
  const ArchiveHeader& h = g_run.header;
  show_message(MSG_TEXT, MSG_STATUS, "");
  print_out("%s", h.fragment != 0 ? "\nФрагмент"_tr : "\nАрхив   "_tr);
  print_out(": %s\n", path);
  char when[40];
  print_out("%s%s\n", "Создан  : "_tr, format_datetime(when, h.time, h.date, "  "));
  print_out("%s%u%s%lu%s%lu (%u%%)\n", "Файлов  : "_tr, static_cast<unsigned>(h.record_count),
            ", Общая длина: исходная "_tr, static_cast<unsigned long>(g_run.total_uncompressed),
            ", архивная "_tr, static_cast<unsigned long>(g_run.total_stored),
            static_cast<unsigned>(percent_of(g_run.total_stored, g_run.total_uncompressed)));
  unsigned m = h.options & 0x0F;
  print_out("%s/m%u", "Опции   : "_tr, m);
  if (m != 4) print_out(" /u%u", static_cast<unsigned>(h.options >> 4));
  if (h.flags & HEADER_ENCIPHERED) print_out(" /g");
  print_out("\n\n");
}

int open_archive() {
  close_archive();
  char name[13];
  std::snprintf(name, sizeof name, "%s", g_run.archive_name);
  g_run.fragment_read = static_cast<std::int16_t>(g_run.fragment_read + 1);
  bool later = g_run.fragment_read > 0;
  if (later) {
    if (!(g_run.header.flags & HEADER_MORE_FRAGMENTS)) return OPEN_MISSING;
    fragment_name(g_run.archive_name, static_cast<unsigned>(g_run.fragment_read), name);
  }

  reset_fragment_bell();
  dos::Handle file = 0;
  for (bool asked_before = false;; asked_before = true) {
    if (later) {
      if (asked_before && g_run.fragment_answer == FRAGMENT_ALWAYS) g_run.fragment_answer = ANSWER_NOT_ASKED;
      ask_fragment_directory(MSG_NEXT_FRAGMENT_READ);
    }
    std::snprintf(g_run.archive_path, sizeof g_run.archive_path, "%s%s", g_run.archive_dir_full, name);
    dos::Error error = dos::open_file(g_run.archive_path, dos::OPEN_READ, &file);
    if (error == dos::DOS_OK) break;
    bool absent = error == dos::DOS_ENOT_FOUND || error == dos::DOS_EPATH_NOT_FOUND;
    if (!later && std::strchr("AMU", g_run.command) != nullptr && g_run.command != 0) {
      // Only an absent archive may be created anew: one that is there but
      // cannot be read would be written over.
      if (!absent) fail_io();
      return OPEN_MISSING;
    }
    show_message(MSG_NOT_FOUND, MSG_LINE, g_run.archive_path);
    if (!later) return OPEN_MISSING;
  }
  g_run.archive_handle = file;

  std::uint8_t bytes[HEADER_SIZE];
  std::uint32_t got = 0;
  if (dos::read_file(file, bytes, HEADER_SIZE, &got) != dos::DOS_OK) fail_io();
  std::uint32_t file_size = 0;
  int bad = got != HEADER_SIZE || !header_check_holds(bytes) ||
            dos::seek_file(file, 0, dos::SEEK_FROM_END, &file_size) != dos::DOS_OK;
  if (!bad) {
    decode_header(bytes, &g_run.header);
    unsigned m = g_run.header.options & 0x0F, u = g_run.header.options >> 4;
    bad = m < 1 || m > 4 || u < 1 || u > 3 || load_catalog(file, file_size);
  }
  if (bad) {
    close_archive();
    show_message(MSG_NOT_ARCHIVE, MSG_LINE, g_run.archive_path);
    return OPEN_NOT_ARCHIVE;
  }
  print_summary(g_run.archive_path);
  g_run.fragment_read = static_cast<std::int16_t>(g_run.header.fragment);
  if (g_run.header.flags & HEADER_ENCIPHERED) check_password();
  return OPEN_OK;
}

int read_catalog_record(dos::Handle file, CodecStream* codec, CatalogRecord* record_ret, char* path,
                        std::uint16_t* sum) {
  std::uint8_t fixed[RECORD_FIXED_SIZE];
  if (codec_read(file, codec, fixed, RECORD_FIXED_SIZE, sum, nullptr, nullptr) !=
      static_cast<std::int32_t>(RECORD_FIXED_SIZE)) {
    return -1;
  }
  decode_record(fixed, record_ret);
  int length = 0;
  for (;;) {
    std::uint8_t c = 0;
    if (codec_read(file, codec, &c, 1, sum, nullptr, nullptr) != 1) return -1;
    if (c == 0) break;
    if (length >= static_cast<int>(MAX_STORED_PATH)) return -1;
    path[length++] = static_cast<char>(c);
  }
  path[length] = 0;
  std::uint8_t reserved = 0;
  if (codec_read(file, codec, &reserved, 1, sum, nullptr, nullptr) != 1) return -1;
  return length;
}

int write_catalog_record(dos::Handle file, CodecStream* codec, const CatalogRecord* record,
                         const char* path, std::uint16_t* sum) {
  if (record == nullptr) return codec_write(file, codec, nullptr, 0, sum);
  std::size_t path_len = std::strlen(path);
  if (path_len > MAX_STORED_PATH) return -1;
  std::uint8_t bytes[RECORD_FIXED_SIZE + MAX_STORED_PATH + 2] = {};
  encode_record(*record, bytes);
  std::memcpy(bytes + RECORD_FIXED_SIZE, path, path_len);
  return codec_write(file, codec, bytes, static_cast<std::uint32_t>(RECORD_FIXED_SIZE + path_len + 2), sum);
}

void write_catalog(bool more_follow) {
  dos::Handle file = g_run.temp_handle;
  ArchiveHeader h = {};
  h.format = HEADER_FORMAT_BYTE;
  h.options = static_cast<std::uint8_t>((g_run.method_number & 0x0F) | (g_run.block_number << 4));
  if (more_follow || g_run.archive_state == ARCHIVE_FRAGMENT) h.flags |= HEADER_MORE_FRAGMENTS;
  if (g_run.new_password_given) {
    h.flags |= HEADER_ENCIPHERED;
    h.password_check = g_run.new_key.check;
  }
  h.fragment = static_cast<std::uint16_t>(g_run.fragment_write < 0 ? 0 : g_run.fragment_write);
  if (g_run.archive_state != ARCHIVE_NEW) {
    h.time = g_run.header.time;
    h.date = g_run.header.date;
  } else if (dos::get_file_time(file, &h.date, &h.time) != dos::DOS_OK) {
    fail_io();
  }
  if (dos::seek_file(file, 0, dos::SEEK_FROM_CURRENT, &h.catalog_offset) != dos::DOS_OK) fail_io();

  static const std::uint32_t catalog_limit = NO_LIMIT;
  CodecStream* codec = open_compressor(CATALOG_COMPRESSOR_METHOD, nullptr, nullptr, &catalog_limit);
  if (codec == nullptr) fail_memory();
  std::uint32_t count = 0;
  std::uint32_t newest = 0;
  std::uint16_t sum = 0;
  FileEntry* e = g_run.new_catalog;
  while (e != nullptr) {
    if (++count > MAX_CATALOG_RECORDS) fail_format();  // the header counts in 16 bits
    char path[MAX_STORED_PATH * 2];
    int n = std::snprintf(path, sizeof path, "%s%s", e->directory != nullptr ? e->directory : "", e->name);
    if (n < 0 || static_cast<std::size_t>(n) > MAX_STORED_PATH) fail_format();  // unreadable later
    std::uint32_t stamp = (static_cast<std::uint32_t>(e->record.date) << 16) | e->record.time;
    if (stamp > newest) newest = stamp;
    if (write_catalog_record(file, codec, &e->record, path, &sum) < 0) fail_io();
    FileEntry* next = e->next;
    free_block(e);
    e = next;
    g_run.new_catalog = e;
  }
  if (write_catalog_record(file, codec, nullptr, nullptr, &sum) < 0) fail_io();
  close_codec(codec);

  h.record_count = static_cast<std::uint16_t>(count);
  h.catalog_sum = sum;
  std::uint8_t bytes[HEADER_SIZE];
  seal_header(&h, bytes);
  std::uint32_t written = 0;
  if (dos::seek_file(file, 0, dos::SEEK_FROM_START) != dos::DOS_OK ||
      dos::write_file(file, bytes, HEADER_SIZE, &written) != dos::DOS_OK) {
    fail_io();
  }
  if (written != HEADER_SIZE) fail_disk_full();
  if (g_run.newest_time &&
      dos::set_file_time(file, static_cast<std::uint16_t>(newest >> 16), static_cast<std::uint16_t>(newest)) !=
          dos::DOS_OK) {
    fail_io();
  }
  g_run.temp_handle = 0;
  if (dos::close_file(file) != dos::DOS_OK) fail_io();
  g_run.new_catalog = nullptr;
}

}  // namespace zok
