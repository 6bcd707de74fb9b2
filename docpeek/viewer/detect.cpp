/*
 * Decides how an open document is to be read and records the result in it. detect_document drives
 * the work: detect_signature judges the bytes in the reader's window, and its answer may call for
 * a second step, a scan for the WordStar2000 text start or the building of the Multimate block
 * table. Both steps move the reader, so the seek to the text start comes last.
 */
#include "docpeek/viewer/detect.h"

#include <cstring>

#include "dos/codepage.h"

namespace docpeek {
namespace {

std::uint8_t byte_at(const std::uint8_t* bytes, std::uint32_t avail, std::uint32_t i) {
  return i < avail ? bytes[i] : 0;
}

// Lowest byte first: 34 12 00 00 gives 0x1234. The casts come before the shifts so that a high top
// byte does not overflow a signed int.
std::uint32_t le32_at(const std::uint8_t* bytes, std::uint32_t avail, std::uint32_t i) {
  return static_cast<std::uint32_t>(byte_at(bytes, avail, i)) |
         static_cast<std::uint32_t>(byte_at(bytes, avail, i + 1)) << 8 |
         static_cast<std::uint32_t>(byte_at(bytes, avail, i + 2)) << 16 |
         static_cast<std::uint32_t>(byte_at(bytes, avail, i + 3)) << 24;
}

}  // namespace

bool is_utf8_text(const std::uint8_t* bytes, std::uint32_t n, bool more) {
  std::uint32_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) {
        const bool allowed = b == 0x09 || b == 0x0A || b == 0x0D || b == 0x0C ||
                             (b == 0x1A && i + 1 == n && !more);
        if (!allowed) return false;
      }
      ++i;
      continue;
    }
    char32_t ch = 0;
    // A positive result is the character's length, 0 means that the bytes ran out inside it, and a
    // negative one means invalid.
    const int length = dos::decode_utf8(bytes + i, n - i, &ch);
    if (length == 0) return more;  // cut by the sample's end
    if (length < 0) return false;
    i += static_cast<std::uint32_t>(length);
  }
  return true;
}

ViewerType statistical_type(const std::uint8_t* bytes, std::uint32_t n) {
  std::uint32_t non_printables = 0, crlf = 0, line_feeds = 0, high_word_ends = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t b = bytes[i];
    // CR, LF and TAB count as non-printable here too.
    if (b < 0x20 || b > 0x7E) ++non_printables;
    if (b == 0x0D && i + 1 < n && bytes[i + 1] == 0x0A) ++crlf;
    if (b == 0x0A) ++line_feeds;
    // Counts blanks that follow a byte from 0xE0 up, such as E4 20: 'd' with its high bit set,
    // then a blank.
    if (b == 0x20 && i > 0 && bytes[i - 1] >= 0xE0) ++high_word_ends;
  }
  // The order of the tests matters: with n = 2000, 667 non-printables settle on Text whatever the
  // other counts say.
  if (non_printables > n / 3) return VIEWER_TEXT;
  // A single CR LF pair rules this out; without one, 16 line feeds are enough.
  if (crlf == 0 && line_feeds > 15) return VIEWER_WORDPERFECT4;
  if (high_word_ends > 10) return VIEWER_WORDSTAR;
  return VIEWER_TEXT;
}

Detection detect_signature(const std::uint8_t* b, std::uint32_t avail, std::uint32_t size) {
  Detection d;
  d.text_end = size;
  // Keeps window bytes beyond the stated size out of every test.
  if (avail > size) avail = size;
  auto at = [&](std::uint32_t i) { return byte_at(b, avail, i); };
  if (size == 0) {
    d.text_end = 0;
  } else if (at(0) == 0xFF && at(1) == 0x57) {
    d.type = VIEWER_WORDPERFECT5;
    d.text_start = le32_at(b, avail, 4);
  } else if (at(0) == 0x1D && (at(4) == 0x50 || at(4) == 0x55)) {
    d.type = VIEWER_WORDSTAR;
    d.text_start = 128;
  } else if (at(0) == 0x31 && at(1) == 0xBE) {
    d.type = VIEWER_WORD;
    d.text_start = 128;
    d.text_end = le32_at(b, avail, 14);
  } else if (at(0) == 0x01 && at(1) == 0xFE) {
    d.type = VIEWER_WORD;
    d.text_start = 256;
    d.text_end = le32_at(b, avail, 38);
  } else if (at(0) == 0x7F && at(1) == 0x20) {
    d.type = VIEWER_WORDSTAR2000;
    d.scan_wordstar2000 = true;
  } else if (size > 1024 && at(0x1FF) == 0 && at(0x200) == 2) {
    d.type = VIEWER_MULTIMATE;
    d.text_start = MULTIMATE_TEXT_START;
  } else {
    // A 5000-byte file with a full enough window is judged by 2000 bytes with `more` true, a
    // 300-byte file by all its bytes with `more` false.
    const std::uint32_t n = avail < STATISTICS_SPAN ? avail : STATISTICS_SPAN;
    if (is_utf8_text(b, n, n < size)) {
      d.type = VIEWER_TEXT;
      d.utf8 = true;
    } else {
      d.type = statistical_type(b, n);
    }
  }
  return d;
}

std::uint32_t wordstar2000_text_start(DocReader* reader) {
  reader_move(reader, 0);
  int previous = -1;
  for (;;) {
    int c = read_byte(reader);
    if (c < 0) return 0;
    // With 7F 76 at offsets 10 and 11, the byte at 12 is skipped and 13 returned. Since `previous`
    // follows every byte, 7F 7F 76 matches too.
    if (previous == 0x7F && c == 0x76) {
      (void)read_byte(reader);
      return reader_tell(reader);
    }
    previous = c;
  }
}

int build_multimate_table(const std::uint8_t* bytes, std::uint32_t avail,
                          std::uint8_t table[MULTIMATE_TABLE_SIZE]) {
  std::memset(table, 0, MULTIMATE_TABLE_SIZE);
  auto list = [&](std::uint32_t i) { return byte_at(bytes, avail, 0x200 + i); };
  auto next = [&](std::uint32_t t) { return byte_at(bytes, avail, 0x300 + t); };
  const std::uint32_t count = byte_at(bytes, avail, 0x1FC);
  int k = 0;
  // Each list entry starts a chain of blocks, and the chains are stored one after another. If
  // list(0) is 5, next(5) is 6 and next(6) is 1, the table begins 5, 6.
  for (std::uint32_t i = 0; i < count && list(i) != 0 && k < MULTIMATE_TABLE_SIZE; ++i) {
    std::uint8_t t = list(i);
    table[k++] = t;
    if (t == 1) {
      // A list byte of 1 has no chain to follow; its own place in the list is stored instead, so
      // list(3) == 1 gives entry 3.
      table[k - 1] = static_cast<std::uint8_t>(i);
      continue;
    }
    // Follow the links until one reads 1; a link seen twice is a cycle.
    bool seen[256] = {};
    // The marks start afresh for each list entry, so a block may recur in another chain but not
    // within its own.
    seen[t] = true;
    while (next(t) != 1 && k < MULTIMATE_TABLE_SIZE) {
      t = next(t);
      if (seen[t]) break;
      seen[t] = true;
      table[k++] = t;
    }
  }
  return k;
}

void detect_document(Document* doc) {
  DocReader* reader = &doc->reader;
  reader_move(reader, 0);
  // The window was filled from offset 0 at open.
  std::uint32_t avail = reader->buffer_start == 0 ? reader->valid : 0;
  Detection d = detect_signature(reader->buffer, avail, doc->file_size);
  // Must follow detect_signature, which reads the window's buffer directly: the scan can refill
  // that buffer with later parts of the file.
  if (d.scan_wordstar2000) d.text_start = wordstar2000_text_start(reader);
  doc->type = d.type;
  doc->text_start = d.text_start;
  doc->text_end = d.text_end;
  doc->detected_type = d.type;
  doc->detected_start = d.text_start;
  doc->detected_end = d.text_end;
  doc->utf8 = d.utf8;
  doc->detected_utf8 = d.utf8;
  // Cleared for every type, so no entries of an earlier detection remain.
  doc->multimate_count = 0;
  std::memset(doc->multimate_table, 0, sizeof doc->multimate_table);
  if (d.type == VIEWER_MULTIMATE) {
    reader_move(reader, 0);
    doc->multimate_count = build_multimate_table(reader->buffer, reader->valid, doc->multimate_table);
  }
  // Index 0 selects the first table entry, where reading of Multimate text begins.
  doc->block_index = 0;
  doc->line_index.count = 0;
  reader_move(reader, doc->text_start);
}

}  // namespace docpeek
