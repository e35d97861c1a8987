/*
 * Converts between calendar dates and tick counts, and reads the system's local time. The two day
 * helpers are inverses; FromCivil and ToString use one each, shifted by the Unix epoch.
 * SystemClock adds the zone's offset to universal time, so its ticks express local time.
 */
#include "platform/LocalClock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quorlani {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula regular.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306 and day of era
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const std::int64_t secs = days * 86'400 + hour * 3600 + minute * 60 + second;
  return DateTime{UnixEpochTicks + secs * TicksPerSecond};
}

std::string DateTime::ToString() const {
  // Rounds down, not towards zero, for instants before 1970: one tick before the epoch is second
  // -1, which the step below turns into day -1 at 23:59:59.
  const std::int64_t secs = (ticks - UnixEpochTicks) / TicksPerSecond - ((ticks - UnixEpochTicks) % TicksPerSecond < 0 ? 1 : 0);
  std::int64_t days = secs / 86'400;
  std::int64_t rem = secs % 86'400;
  if (rem < 0) {
    rem += 86'400;
    days -= 1;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
  return buf;
}

DateTime SystemClock::Now() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::int64_t unixTicks = duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return DateTime{DateTime::UnixEpochTicks + unixTicks + static_cast<std::int64_t>(local.tm_gmtoff) * DateTime::TicksPerSecond};
}

std::int64_t SystemClock::UtcOffsetTicks(DateTime local) const {
  // Treat the local instant as universal to find the zone's offset around it, then refine once.
  const std::int64_t asUnix = (local.ticks - DateTime::UnixEpochTicks) / DateTime::TicksPerSecond;
  std::time_t guess = static_cast<std::time_t>(asUnix);
  std::tm tm{};
  localtime_r(&guess, &tm);
  // In a zone two hours ahead, local 12:00 is first looked up as 12:00 universal, then corrected
  // to 10:00. The second lookup matters when the offset changes between those two instants.
  std::time_t refined = static_cast<std::time_t>(asUnix - tm.tm_gmtoff);
  localtime_r(&refined, &tm);
  return static_cast<std::int64_t>(tm.tm_gmtoff) * DateTime::TicksPerSecond;
}

}  // namespace quorlani
