/*
 * Packs local host time into DOS date and time words and unpacks them through mktime. Packing
 * clamps years the seven-bit field cannot hold. Unpacking goes through a 64-slot table kept
 * between calls, which is emptied whenever TZ changes, since each stored result depends on the
 * zone.
 */
#include "dos/dostime.h"

#include <cstdlib>
#include <string>

namespace dos {
namespace {

std::time_t local_time_of(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether summer time applies on that date; a fixed 0 would shift summer
  // stamps by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::time_t convert_dos_time(std::uint16_t date, std::uint16_t time) {
  int year = 1980 + (date >> 9);
  int month = (date >> 5) & 0x0F;
  int day = date & 0x1F;
  if (month == 0) month = 1;
  if (day == 0) day = 1;
  return local_time_of(year, month, day, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

}  // namespace

void host_to_dos_time(std::time_t t, std::uint16_t* date_ret, std::uint16_t* time_ret) {
  std::tm tm{};
  // tm_year counts from 1900, so 80 is 1980; an earlier year would give a negative year field.
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    *date_ret = (1 << 5) | 1;  // 1980-01-01
    *time_ret = 0;
    return;
  }
  if (tm.tm_year > 207) {
    *date_ret = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    *time_ret = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // Second 60 would be stored as 30, which reads back as the next minute; 59 gives 29, meaning 58.
  int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // leap second
  *date_ret = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time_ret = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (second / 2));
}

std::time_t dos_to_host_time(std::uint16_t date, std::uint16_t time) {
  // mktime looks at the zone file again at every call when TZ is unset;
  // the members of one archive share few date and time words.
  struct Slot {
    bool used;
    std::uint32_t word;
    std::time_t t;
  };
  static Slot slots[64];
  static std::string zone;
  const char* tz = std::getenv("TZ");
  // The marker keeps an unset TZ distinct from an empty one.
  if (zone != (tz != nullptr ? tz : "\x01unset")) {
    zone = tz != nullptr ? tz : "\x01unset";
    for (Slot& s : slots) s.used = false;
  }
  std::uint32_t word = (static_cast<std::uint32_t>(date) << 16) | time;
  Slot& slot = slots[(word ^ (word >> 7) ^ (word >> 16)) & 63];
  // Different words can share a slot, so the whole word is compared; a newcomer overwrites the old
  // entry.
  if (slot.used && slot.word == word) return slot.t;
  std::time_t t = convert_dos_time(date, time);
  slot = Slot{true, word, t};
  return t;
}

}  // namespace dos
