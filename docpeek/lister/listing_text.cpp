/*
 * Renders archive members as fixed-width text lines and closes a listing with its separator and
 * totals. The line formatters start from blank_line and then write fields at the COL_ offsets; the
 * sort reads the same columns back, so a moved column or changed width affects both. Fields are
 * written without a closing zero and no buffer size is checked, so the caller must supply
 * LINE_BYTES for each line. finish_listing comes last, once the number of member lines is known.
 */
#include "docpeek/lister/listing_text.h"

#include <cstring>

namespace docpeek {

// ZIP numbers must not index this table: entry 8 is " Stored " here, but ZIP method 8 is
// "Deflated".
const char METHOD_NAMES[17][9] = {
    " Stored ", " Shrunk ", "Reduced1", "Reduced2", "Reduced3", "Reduced4",
    "Imploded", " -lh0-  ", " Stored ", " Stored ", " Packed ", "Squeezed",
    "crunched", "crunched", "Unknown ", "Crunched", "Squashed",
};

const char* zip_method_name(std::uint16_t method) {
  struct Named {
    std::uint16_t method;
    const char* name;
  };
  static constexpr Named ZIP_METHODS[] = {
      {0, " Stored "}, {1, " Shrunk "}, {2, "Reduced1"}, {3, "Reduced2"},
      {4, "Reduced3"}, {5, "Reduced4"}, {6, "Imploded"}, {8, "Deflated"},
      {9, "Deflat64"}, {12, " BZip2  "}, {14, "  LZMA  "}, {93, "  Zstd  "},
      {95, "   XZ   "}, {98, "  PPMd  "}, {99, "  AES   "},
  };
  for (const Named& m : ZIP_METHODS) {
    if (m.method == method) return m.name;
  }
  return METHOD_NAMES[METHOD_UNKNOWN];
}

namespace {

constexpr std::uint64_t MAX_PLAIN = 99999999;

// Right-aligned decimal into `width` characters with leading blanks.
void put_decimal(std::uint64_t value, std::uint8_t* out, std::size_t width) {
  std::memset(out, ' ', width);
  std::size_t i = width;
  // The body runs once even for 0, which gives a single "0". A value too wide for the field would
  // lose its leading digits.
  do {
    out[--i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i > 0);
}

void put_two_digits(unsigned value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>('0' + value / 10 % 10);
  out[1] = static_cast<std::uint8_t>('0' + value % 10);
}

}  // namespace

void format_count(std::uint64_t value, std::uint8_t* out) {
  if (value <= MAX_PLAIN) {
    put_decimal(value, out, 8);
    return;
  }
  static constexpr char UNITS[] = "KMGTP";
  std::size_t unit = 0;
  value >>= 10;
  // The unit letter leaves seven places for digits. 100000000 becomes "97656K"; 20000000000 is
  // still too wide at 19531250 kilobytes and becomes "19073M".
  while (value > 9999999 && UNITS[unit + 1] != '\0') {
    value >>= 10;
    ++unit;
  }
  put_decimal(value, out, 7);
  out[7] = static_cast<std::uint8_t>(UNITS[unit]);
}

unsigned ratio_percent(std::uint64_t packed, std::uint64_t original) {
  if (original == 0 || packed >= original) return 0;
  // Halving both sizes nearly keeps their ratio and bounds packed * 100. 30000 of 120000 becomes
  // 15000 of 60000, so x is 25 and the result 75.
  while (original > 0xFFFF) {
    packed >>= 1;
    original >>= 1;
  }
  const unsigned x = static_cast<unsigned>(packed * 100 / original);
  // Below 1% the rule gives 100, which does not fit two characters.
  return x == 0 ? 99 : 100 - x;
}

void ratio_text(std::uint64_t packed, std::uint64_t original, std::uint8_t* out) {
  const unsigned r = ratio_percent(packed, original);
  out[0] = r >= 10 ? static_cast<std::uint8_t>('0' + r / 10) : ' ';
  out[1] = static_cast<std::uint8_t>('0' + r % 10);
}

void format_dos_date(std::uint16_t date, std::uint8_t* out) {
  put_two_digits(date & 0x1F, out);
  out[2] = '-';
  put_two_digits((date >> 5) & 0x0F, out + 3);
  out[5] = '-';
  // The top seven bits count years from 1980: 44 gives 124, shown as "24".
  put_two_digits(((date >> 9) + 80) % 100, out + 6);
}

void format_dos_time(std::uint16_t time, std::uint8_t* out) {
  // The low five bits, the seconds, are dropped: 0x7BC0 shows as "15:30".
  put_two_digits(time >> 11, out);
  out[2] = ':';
  put_two_digits((time >> 5) & 0x3F, out + 3);
}

void blank_line(std::uint8_t* line) {
  std::memset(line, ' ', LINE_WIDTH);
  line[LINE_WIDTH] = '\r';
  line[LINE_WIDTH + 1] = '\n';
}

void format_member_line(const MemberLine& member, std::uint8_t* line) {
  blank_line(line);
  std::memcpy(line + COL_METHOD, member.method, 8);
  format_count(member.original, line + COL_ORIGINAL);
  format_count(member.packed, line + COL_PACKED);
  ratio_text(member.packed, member.original, line + COL_RATIO);
  line[COL_RATIO + 2] = '%';
  format_dos_date(member.date, line + COL_DATE);
  format_dos_time(member.time, line + COL_TIME);
  // A shorter name keeps the blanks after it, which the sort keys rely on. The test for zero
  // spares memcpy a null name.
  const std::size_t n = member.name_len < NAME_WIDTH ? member.name_len : NAME_WIDTH;
  if (n != 0) std::memcpy(line + COL_NAME, member.name, n);
}

void format_separator_line(bool more, std::uint8_t* line) {
  blank_line(line);
  struct Rule {
    std::size_t from, to;
  };
  // The ranges exclude their end, so {9, 18} fills columns 9 to 17.
  static constexpr Rule RULES[] = {{9, 18}, {20, 28}, {29, 34}, {52, 62}};
  for (const Rule& r : RULES) std::memset(line + r.from, 0xC4, r.to - r.from);
  // Must follow the rules, since it overwrites columns 53 to 60 of the last one.
  if (more) std::memcpy(line + COL_MORE, " More...", 8);
}

void format_totals_line(std::uint64_t original, std::uint64_t packed, std::uint32_t entries,
                        std::uint8_t* line) {
  blank_line(line);
  format_count(original, line + COL_ORIGINAL);
  format_count(packed, line + COL_PACKED);
  ratio_text(packed, original, line + COL_RATIO);
  line[COL_RATIO + 2] = '%';
  // Fills columns 50 to 57 and so reaches into the name column, which is otherwise blank on this
  // line.
  format_count(entries, line + COL_COUNT);
}

std::uint8_t* finish_listing(ListingText* listing, std::uint32_t entries, bool more, std::uint64_t original,
                             std::uint64_t packed) {
  // Nothing grows here, so the text must already hold listing_capacity(entries) bytes. With 3
  // entries the separator starts at byte 366 and the length becomes 610.
  std::uint8_t* out = listing->text + std::size_t{entries} * LINE_BYTES;
  format_separator_line(more, out);
  format_totals_line(original, packed, entries, out + LINE_BYTES);
  listing->entries = entries;
  listing->lines = entries + 2;
  listing->length = std::size_t{listing->lines} * LINE_BYTES;
  listing->more = more;
  return out;
}

}  // namespace docpeek
