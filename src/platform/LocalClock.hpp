#pragma once
#include <cstdint>
#include <string>

namespace quorlani {

// A local wall-clock instant: 100-nanosecond ticks since 0001-01-01 00:00 local time.
struct DateTime {
  static constexpr std::int64_t TicksPerSecond = 10'000'000;
  static constexpr std::int64_t TicksPerDay = TicksPerSecond * 86'400;
  // 1970-01-01 in ticks since 0001-01-01.
  static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

  std::int64_t ticks = 0;  // 0 is the minimum value

  auto operator<=>(const DateTime&) const = default;
  DateTime AddSeconds(double s) const { return DateTime{ticks + static_cast<std::int64_t>(s * TicksPerSecond)}; }
  DateTime AddDays(double d) const { return AddSeconds(d * 86'400.0); }

  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  std::string ToString() const;  // "YYYY-MM-DD HH:MM:SS"
};

// The device's local clock, injected: native and browser read the real one, tests set their own.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual DateTime Now() const = 0;
  // Local time minus universal time at the given local instant, in ticks.
  virtual std::int64_t UtcOffsetTicks(DateTime local) const = 0;
};

// The operating system's clock and time zone.
class SystemClock : public LocalClock {
 public:
  DateTime Now() const override;
  std::int64_t UtcOffsetTicks(DateTime local) const override;
};

}  // namespace quorlani
