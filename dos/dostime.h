// DOS date and time words and their conversion to and from host time.
//   date: bits 15-9 year - 1980, 8-5 month, 4-0 day
//   time: bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
// Host times are read in local time and clamped to what the words can
// hold, 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
#pragma once
#include <cstdint>
#include <ctime>

namespace dos {

// DOS words of a host time (local time, clamped, seconds rounded down to even).
void host_to_dos_time(std::time_t t, std::uint16_t* date_ret, std::uint16_t* time_ret);

// Host time of DOS words in local time. Out-of-range fields (month 0,
// day 0, seconds 60) are normalised as mktime does, after raising a zero
// month or day to 1.
std::time_t dos_to_host_time(std::uint16_t date, std::uint16_t time);

}  // namespace dos
