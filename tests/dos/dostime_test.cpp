/*
 * Checks the conversion between host times and packed DOS date and time words, in both directions.
 * Two small packing helpers build the expected words, so the tables can be written as calendar
 * dates. The fixture sets the process-wide time zone to UTC before each test, because the words
 * hold local time.
 */
#include "dos/dostime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DosTime : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Years since 1980 sit above bit 9, the month in bits 5 to 8 and the day below: 2000-02-29 gives
// 20 * 512 + 2 * 32 + 29 = 10333.
constexpr std::uint16_t date_of(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved, so 1:02:03 and 1:02:02 both pack to 2048 + 64 + 1 = 2113.
constexpr std::uint16_t time_of(int h, int m, int s) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2)); }

TEST_F(DosTime, HostTimesToWords) {
  struct Case {
    std::time_t t;
    std::uint16_t date, time;
  } cases[] = {
      {315532800, date_of(1980, 1, 1), time_of(0, 0, 0)},         // the first DOS second
      {315532799, date_of(1980, 1, 1), time_of(0, 0, 0)},         // before: clamped
      {0, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {-86400, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {951782400 + 3723, date_of(2000, 2, 29), time_of(1, 2, 2)}, // odd second rounds down
      {4354819198LL, date_of(2107, 12, 31), time_of(23, 59, 58)}, // the last DOS second
      {4354819199LL, date_of(2107, 12, 31), time_of(23, 59, 58)},
      {4354819200LL, date_of(2107, 12, 31), time_of(23, 59, 58)}, // after: clamped
      {253402300799LL, date_of(2107, 12, 31), time_of(23, 59, 58)},
  };
  for (const auto& c : cases) {
    std::uint16_t d = 0, t = 0;
    dos::host_to_dos_time(c.t, &d, &t);
    EXPECT_EQ(d, c.date) << c.t;
    EXPECT_EQ(t, c.time) << c.t;
  }
}

TEST_F(DosTime, WordsRoundTripInLocalTime) {
  for (const char* tz : {"UTC", "EST5EDT", "Europe/Moscow"}) {
    setenv("TZ", tz, 1);
    // The C library takes up a changed TZ for certain only after tzset.
    tzset();
    for (std::uint16_t d : {date_of(1980, 1, 1), date_of(1999, 12, 31), date_of(2024, 7, 15), date_of(2107, 12, 31)}) {
      for (std::uint16_t t : {time_of(0, 0, 0), time_of(12, 34, 56), time_of(23, 59, 58)}) {
        std::uint16_t d2 = 0, t2 = 0;
        dos::host_to_dos_time(dos::dos_to_host_time(d, t), &d2, &t2);
        EXPECT_EQ(d2, d) << tz << " " << d << " " << t;
        EXPECT_EQ(t2, t) << tz << " " << d << " " << t;
      }
    }
  }
}

TEST_F(DosTime, ZeroMonthAndDayAreRaised) {
  std::uint16_t d = 0, t = 0;
  dos::host_to_dos_time(dos::dos_to_host_time(date_of(1990, 0, 0), 0), &d, &t);
  EXPECT_EQ(d, date_of(1990, 1, 1));
}

}  // namespace
