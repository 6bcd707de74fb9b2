#include "docpeek/viewer/display_line.h"

#include <cstring>

#include "docpeek/viewer/hex_row.h"
#include "dos/codepage.h"

namespace docpeek {
namespace {

constexpr std::uint32_t MULTIMATE_BLOCK = 512;

// Whether all eight bytes of x are printable ASCII, 0x20 to 0x7E.
inline bool all_printable(std::uint64_t x) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  return ((x | (x + ONES) | ((x - 0x20 * ONES) & ~x)) & HIGHS) == 0;
}

bool is_wordperfect(ViewerType type) {
  return type == VIEWER_WORDPERFECT5 || type == VIEWER_WORDPERFECT4;
}

// Pairing: a line end swallows one following LF, soft LF, Ctrl-Z or the
// end of the file, so CR LF and LF LF both end one line.
void pair_line_end(DocReader* reader) {
  int next = read_byte(reader);
  if (next == CHAR_LF || next == 0x8A || next == 0x1A || next < 0) return;
  put_back(reader);
}

// Table entry for a block index; indexes past the table read as 0 (the end).
int multimate_entry(const Document* doc, int index) {
  if (index < 0 || index >= MULTIMATE_TABLE_SIZE || index >= doc->multimate_count) return 0;
  return doc->multimate_table[index];
}

// Multimate text runs from offset 2 to 510 of each block, in the order the
// table gives. Called after every byte the filter consumes, so that no byte
// (tab, line end, code operand) can carry the reader past a block's text.
// Returns true when the line must end here.
bool multimate_walk(Document* doc, int c) {
  std::uint32_t after = reader_tell(&doc->reader);
  if ((after + 1) % MULTIMATE_BLOCK != 0) return false;
  ++doc->block_index;
  int entry = multimate_entry(doc, doc->block_index);
  if (entry == 0) return true;
  reader_move(&doc->reader, static_cast<std::uint32_t>(entry) * MULTIMATE_BLOCK + 2);
  return c == 0x00;
}

// Skips bytes up to and including the next `closer`, never past the text
// end. XyWrite nests: each further `opener` opens a level.
void skip_to(Document* doc, int opener, int closer, bool nested) {
  int depth = 1;
  while (reader_tell(&doc->reader) < doc->text_end && doc->scan_budget > 0) {
    --doc->scan_budget;
    int c = read_byte(&doc->reader);
    if (c < 0) return;
    if (nested && c == opener) {
      ++depth;
    } else if (c == closer) {
      if (--depth == 0) return;
    }
  }
}

void skip_wordperfect_code(Document* doc, int code) {
  DocReader* reader = &doc->reader;
  if (doc->type == VIEWER_WORDPERFECT5 && code >= 0xD0) {
    std::uint32_t p = reader_tell(reader);
    (void)read_byte(reader);  // subcode
    int lo = read_byte(reader);
    int hi = read_byte(reader);
    if (lo < 0 || hi < 0) return;
    std::uint64_t target = static_cast<std::uint64_t>(p) + (static_cast<unsigned>(hi) << 8 | lo);
    if (target > doc->text_end) target = doc->text_end;
    reader_move(reader, static_cast<std::uint32_t>(target));
  }
  skip_to(doc, code, code, false);
}

// A UTF-8 character whose lead byte `lead` was just read: its glyph, with
// the reader after it; -1 with the reader right after the lead when no
// valid character starts there (bad or cut continuation, overlong, past
// the text end).
int utf8_glyph(Document* doc, int lead) {
  DocReader* reader = &doc->reader;
  const std::uint32_t after_lead = reader_tell(reader);
  unsigned char sequence[4] = {static_cast<unsigned char>(lead), 0, 0, 0};
  const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  int have = 1;
  while (have < need && reader_tell(reader) < doc->text_end) {
    int c = read_byte(reader);
    if (c < 0 || (c & 0xC0) != 0x80) break;
    sequence[have++] = static_cast<unsigned char>(c);
  }
  char32_t ch = 0;
  if (have == need && need > 1 && dos::decode_utf8(sequence, static_cast<std::size_t>(have), &ch) == need)
    return glyph_of_unicode(ch);
  reader_move(reader, after_lead);
  return -1;
}

int build_line(Document* doc, char* line, int width);

}  // namespace

std::uint8_t glyph_of_unicode(char32_t ch) {
  std::uint8_t byte = 0;
  if (ch >= 0x80 && dos::unicode_to_code_page(dos::CODE_PAGE_437, ch, &byte)) return byte;
  // The glyphs the PC draws for the control bytes and 7F.
  for (int b = 1; b < 0x20; ++b)
    if (dos::glyph_to_unicode(dos::CODE_PAGE_437, static_cast<std::uint8_t>(b)) == ch)
      return static_cast<std::uint8_t>(b);
  if (dos::glyph_to_unicode(dos::CODE_PAGE_437, 0x7F) == ch) return 0x7F;
  return UTF8_REPLACEMENT;
}

bool is_line_end_byte(ViewerType type, int c) {
  switch (type) {
    case VIEWER_WORDPERFECT5:
    case VIEWER_WORDPERFECT4:
      switch (c) {
        case 0x0D: case 0x0A: case 0x0B: case 0x0C: case 0x8C: case 0x90: case 0x91:
        case 0xAA: case 0xAB: case 0xAD: case 0xAE: case 0xAF: case 0xB0:
          return true;
        default:
          return false;
      }
    case VIEWER_MULTIMATE:
      return c == 0xAE;
    case VIEWER_WORDSTAR:
      return c == CHAR_CR || c == CHAR_LF || c == CHAR_VT || c == 0x8A;
    default:
      return c == CHAR_CR || c == CHAR_LF || c == CHAR_VT;
  }
}

bool is_line_end(Document* doc, int c) {
  if (!is_line_end_byte(doc->type, c)) return false;
  switch (doc->type) {
    case VIEWER_TEXT:
      if (doc->utf8) {
        // Every line end counts, so the empty lines stay; CR LF is one.
        if (c == CHAR_CR && reader_tell(&doc->reader) < doc->text_end) {
          const int next = read_byte(&doc->reader);
          if (next >= 0 && next != CHAR_LF) put_back(&doc->reader);
        }
        return true;
      }
      [[fallthrough]];
    case VIEWER_WORD:
    case VIEWER_XYWRITE:
    case VIEWER_WORDSTAR:
      pair_line_end(&doc->reader);
      return true;
    default:
      return true;
  }
}

int special_byte(Document* doc, char* line, int n, int c) {
  DocReader* reader = &doc->reader;
  switch (doc->type) {
    case VIEWER_TEXT:
      line[n++] = c == 0xFF ? ' ' : static_cast<char>(c);
      break;
    case VIEWER_WORD:
      if (c == 0xFF) line[n++] = ' ';
      else if (c >= 0x7F) line[n++] = static_cast<char>(c);
      break;
    case VIEWER_XYWRITE:
      if (c == 0xAE) skip_to(doc, 0xAE, 0xAF, true);
      else line[n++] = static_cast<char>(c);
      break;
    case VIEWER_WORDSTAR2000:
      if (c == 0x7F) skip_to(doc, 0x7F, 0x7F, false);
      else if (c == CHAR_FF) reader_move(reader, doc->text_end);
      else line[n++] = static_cast<char>(c);
      break;
    case VIEWER_WORDPERFECT5:
    case VIEWER_WORDPERFECT4:
      if (c == 0xA9) line[n++] = '-';
      else if (c == 0xA0) line[n++] = ' ';
      else if (c >= 0xC0) skip_wordperfect_code(doc, c);
      break;
    case VIEWER_WORDSTAR:
      if (c >= 0x80) {
        if (c != 0x8D) line[n++] = static_cast<char>(c & 0x7F);
      } else if (c == 0x1F) {
        line[n++] = '-';
      } else if (c == 0x1D) {
        skip_to(doc, 0x1D, 0x1D, false);
      }
      break;
    case VIEWER_MULTIMATE:
      if (c == 0xFF) {
        int operand = read_byte(reader);
        if (operand >= 0 && multimate_walk(doc, operand)) doc->multimate_line_end = true;
      } else if (c != 0x00 && c != 0x01) {
        line[n++] = static_cast<char>(c);
      }
      break;
  }
  return n;
}

bool utf8_lines(const Document* doc) { return doc->utf8 && doc->type == VIEWER_TEXT && !doc->hex; }

void skip_final_ctrl_z(Document* doc) {
  DocReader* reader = &doc->reader;
  if (std::uint64_t{reader_tell(reader)} + 1 != doc->text_end) return;
  if (read_byte(reader) != CHAR_CTRL_Z) reader_move(reader, doc->text_end - 1);
}

int read_display_line(Document* doc, char* line, int width) {
  if (!utf8_lines(doc)) return build_line(doc, line, width);
  // The reader never stops just before a final Ctrl-Z, so the line before
  // it is the last and a restart never lands on it.
  skip_final_ctrl_z(doc);
  const int n = build_line(doc, line, width);
  if (n >= 0) skip_final_ctrl_z(doc);
  return n;
}

namespace {

int build_line(Document* doc, char* line, int width) {
  DocReader* reader = &doc->reader;
  if (width > LINE_WIDTH_NOWRAP) width = LINE_WIDTH_NOWRAP;
  if (width < 1) width = 1;
  line[0] = '\0';
  if (reader_tell(reader) >= doc->text_end) return -1;
  const ViewerType type = doc->type;
  const bool multimate = type == VIEWER_MULTIMATE;
  if (multimate && multimate_entry(doc, doc->block_index) == 0) return -1;
  if (doc->hex) return hex_row(reader, line);

  bool have_break = false;
  int break_length = 0;
  std::uint32_t break_position = 0;
  int break_block = 0;
  int n = 0;
  doc->scan_budget = LINE_SCAN_LIMIT;
  while (n < width) {
    if (!multimate && reader->index < reader->valid) {
      // Blanks, letters, digits and punctuation (0x20 to 0x7E) mean the
      // same in every format: copy a run of them straight from the window.
      std::uint32_t k = reader->valid - reader->index;
      std::uint32_t room = static_cast<std::uint32_t>(width - n);
      std::uint32_t to_end = doc->text_end - reader_tell(reader);
      if (k > room) k = room;
      if (k > to_end) k = to_end;
      if (k > doc->scan_budget) k = doc->scan_budget;
      const std::uint8_t* from = reader->buffer + reader->index;
      char* to = line + n;
      std::uint32_t i = 0;
      while (i + 8 <= k) {
        std::uint64_t x;
        std::memcpy(&x, from + i, 8);
        if (!all_printable(x)) break;
        std::memcpy(to + i, &x, 8);
        i += 8;
      }
      while (i < k && static_cast<std::uint8_t>(from[i] - 0x20) < 0x5F) {
        to[i] = static_cast<char>(from[i]);
        ++i;
      }
      // Only the run's last blank can be the break point: any later one
      // replaces it.
      for (std::uint32_t j = i; j-- > 0;) {
        if (from[j] != 0x20) continue;
        have_break = true;
        break_length = n + static_cast<int>(j);
        break_position = reader_tell(reader) + j + 1;
        break_block = doc->block_index;
        break;
      }
      if (i > 0) {
        n += static_cast<int>(i);
        reader->index += i;
        doc->scan_budget -= i;
        if (reader_tell(reader) >= doc->text_end) {
          line[n] = '\0';
          return n;
        }
        if (n >= width) break;
      }
    }
    if (doc->scan_budget == 0) break;  // a run of codes or dropped bytes
    --doc->scan_budget;
    int c = read_byte(reader);
    if (type == VIEWER_WORDSTAR && c == 0x1A) {
      // Ctrl-Z ends the document. A last line not closed by a line end
      // is still shown; the Ctrl-Z stays to end the next read.
      if (n == 0) return -1;
      put_back(reader);
      break;
    }
    if (c == CHAR_CTRL_Z && doc->utf8 && type == VIEWER_TEXT && reader_tell(reader) >= doc->text_end) {
      // A final Ctrl-Z marks the end, shows nothing.
      line[n] = '\0';
      return n > 0 ? n : -1;
    }
    if (type == VIEWER_TEXT && c == 0x00) c = ' ';
    if (c < 0) {
      // The file ended before the text end its header gave: show what
      // was gathered, then report the end.
      if (n == 0) return -1;
      break;
    }
    // The walk comes first so that a break point records where the next
    // byte really is (perhaps the start of the next block).
    doc->multimate_line_end = multimate && multimate_walk(doc, c);
    if (c == 0x20 || c == 0xA0) {
      have_break = true;
      break_length = n;
      break_position = reader_tell(reader);
      break_block = doc->block_index;
    }
    if (c == CHAR_TAB) {
      int stop = (n / doc->tab_width + 1) * doc->tab_width;
      while (n < stop) line[n++] = ' ';
      have_break = true;
      break_length = n;
      break_position = reader_tell(reader);
      break_block = doc->block_index;
    } else if (is_line_end(doc, c)) {
      line[n] = '\0';
      if (!doc->rebuilding) doc->line_index.count = 0;
      if (multimate && doc->block_index > doc->multimate_count) return -1;
      return n;
    } else if (c >= 0x20 && c <= 0x7E) {
      line[n++] = static_cast<char>(c);
    } else {
      const int glyph = c >= 0xC0 && doc->utf8 && type == VIEWER_TEXT ? utf8_glyph(doc, c) : -1;
      if (glyph >= 0) line[n++] = static_cast<char>(glyph);
      else n = special_byte(doc, line, n, c);
    }
    if (doc->multimate_line_end) {
      doc->multimate_line_end = false;
      line[n] = '\0';
      if (!doc->rebuilding) doc->line_index.count = 0;
      return n;
    }
    if (reader_tell(reader) >= doc->text_end) {
      line[n] = '\0';
      return n;
    }
  }
  if (n >= width && doc->wrap && have_break) {
    // Cut at the last blank (not shown) or after the last tab's padding.
    n = break_length;
    reader_move(reader, break_position);
    doc->block_index = break_block;
  }
  line[n] = '\0';
  return n;
}

}  // namespace

void skip_code_backward(Document* doc, int c, std::uint32_t floor) {
  if (!is_wordperfect(doc->type) || c < 0xC0) return;
  DocReader* reader = &doc->reader;
  if (doc->type == VIEWER_WORDPERFECT5 && c >= 0xD0) {
    std::uint32_t q = reader_tell(reader);
    if (read_byte_backward(reader) < 0) return;  // subcode
    int hi = read_byte_backward(reader);
    int lo = read_byte_backward(reader);
    if (hi < 0 || lo < 0) return;
    std::uint32_t length = static_cast<std::uint32_t>(hi) << 8 | static_cast<std::uint32_t>(lo);
    std::uint32_t target = q > std::uint64_t{floor} + length ? q - length : floor;
    reader_move(reader, target);
  }
  while (reader_tell(reader) > floor) {
    int b = read_byte_backward(reader);
    if (b < 0 || b == c) return;
  }
}

}  // namespace docpeek
