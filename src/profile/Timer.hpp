#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

// A time span in 100-ns ticks, with the components a countdown label shows.
struct TimeSpan {
  std::int64_t ticks = 0;
  int Hours() const { return static_cast<int>(ticks / (DateTime::TicksPerSecond * 3600) % 24); }
  int Minutes() const { return static_cast<int>(ticks / (DateTime::TicksPerSecond * 60) % 60); }
  int Seconds() const { return static_cast<int>(ticks / DateTime::TicksPerSecond % 60); }
};

// The daily spin timer: a 24-hour countdown kept under "timer" that makes a spin available again
// when it runs out.
class Timer : public Behaviour {
 public:
  static inline PerDevice<Timer*> Instance;

  DateTime expiryTime;  // local
  TimeSpan m_Difference;
  bool IsGiftAvailable = false;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void ScheduleTimer();
  void ResetTimer() { ScheduleTimer(); }
  bool ReadTimestamp(const std::string& key);
  void WriteTimestamp(const std::string& key);
  void OnTimer();

  // The stored form: the local instant as universal ticks since 0001-01-01 in the low 62 bits,
  // with the two top bits saying "local time".
  static std::int64_t ToBinary(DateTime local, const LocalClock& clock);
  static DateTime FromBinary(std::int64_t value, const LocalClock& clock);
  // "HH:MM:SS" of the hours, minutes and seconds components.
  static std::string Label(TimeSpan left);

 private:
  enum class Stored { Missing, Ok, NotANumber };
  Stored Read(const std::string& key);
};

}  // namespace quorlani
