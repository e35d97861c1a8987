/*
 * Runs the daily spin countdown from one local expiry instant, which survives restarts as decimal
 * text in the settings store. Start reads that text back and schedules a fresh day if there is
 * none. From then on Update compares the clock with the expiry each frame, either refreshing the
 * wheel's countdown label or handing over to OnTimer once. ToBinary and FromBinary must stay exact
 * mirrors, or stored countdowns would come back shifted.
 */
#include "profile/Timer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "profile/FortuneWheelManager.hpp"
#include "profile/SavedGameData.hpp"

namespace quorlani {
namespace {

// The top two bits carry the kind and the low 62 the ticks, so kTicksCeiling, 2^62, is one more
// than the largest tick field.
constexpr std::uint64_t kLocalKind = 0x8000'0000'0000'0000ULL;
constexpr std::uint64_t kUtcKind = 0x4000'0000'0000'0000ULL;
constexpr std::uint64_t kKindMask = 0xC000'0000'0000'0000ULL;
constexpr std::int64_t kTicksMask = 0x3FFF'FFFF'FFFF'FFFFLL;
constexpr std::int64_t kTicksCeiling = 0x4000'0000'0000'0000LL;

// Universal to local: the zone's offset is asked at the local instant, so guess it and refine once.
DateTime UtcToLocal(std::int64_t utcTicks, const LocalClock& clock) {
  const std::int64_t guess = clock.UtcOffsetTicks(DateTime{utcTicks});
  return DateTime{utcTicks + clock.UtcOffsetTicks(DateTime{utcTicks + guess})};
}

void StoreSpin(bool state) {
  if (auto* saved = SavedGameData::Instance()) saved->OnSET_SpinAvailable(state);
}

}  // namespace

// Near the minimum date the subtraction can go below zero: local tick 0 at offset +1 h gives
// -36,000,000,000, stored as 2^62 minus that amount. FromBinary sees a value within a day of the
// ceiling and subtracts 2^62 again.
std::int64_t Timer::ToBinary(DateTime local, const LocalClock& clock) {
  std::int64_t utc = local.ticks - clock.UtcOffsetTicks(local);
  if (utc < 0) utc += kTicksCeiling;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(utc) | kLocalKind);
}

DateTime Timer::FromBinary(std::int64_t value, const LocalClock& clock) {
  const std::uint64_t kind = static_cast<std::uint64_t>(value) & kKindMask;
  std::int64_t ticks = value & kTicksMask;
  if (kind == kLocalKind) {
    // A local instant near the minimum may have wrapped below zero when it was made universal.
    if (ticks > kTicksCeiling - DateTime::TicksPerDay) ticks -= kTicksCeiling;
    return UtcToLocal(ticks, clock);
  }
  if (kind == kUtcKind) return UtcToLocal(ticks, clock);
  return DateTime{ticks};
}

std::string Timer::Label(TimeSpan left) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", left.Hours(), left.Minutes(), left.Seconds());
  return buf;
}

void Timer::Awake() { Instance = this; }

// Clears the pointer only if it is still this object, so a timer that has registered since is
// kept.
void Timer::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void Timer::Start() {
  switch (Read("timer")) {
    case Stored::Ok:
      return;
    case Stored::Missing:
      ScheduleTimer();
      return;
    case Stored::NotANumber:
      // No countdown: expiryTime stays at its minimum and the first frame offers a spin.
      Debug::LogError("The stored timer \"" + device().settings().GetString("timer", "0") + "\" is not a number");
      return;
  }
}

void Timer::Update() {
  const DateTime now = device().clock().Now();
  // An instant equal to the expiry still counts as running. IsGiftAvailable keeps OnTimer from
  // repeating on every later frame.
  if (now > expiryTime) {
    if (!IsGiftAvailable) OnTimer();
    return;
  }
  auto* saved = SavedGameData::Instance();
  if (saved && saved->OnGET_SpinAvailable()) saved->OnSET_SpinAvailable(false);
  m_Difference = TimeSpan{expiryTime.ticks - now.ticks};
  if (auto* wheel = FortuneWheelManager::Instance(); wheel && wheel->m_DailyTimer)
    wheel->m_DailyTimer->SetText(Label(m_Difference));
}

void Timer::OnTimer() {
  if (auto* wheel = FortuneWheelManager::Instance(); wheel && wheel->m_DailyTimer)
    wheel->m_DailyTimer->SetText("Spin Available");
  StoreSpin(true);
  IsGiftAvailable = true;
}

void Timer::ScheduleTimer() {
  expiryTime = device().clock().Now().AddDays(1);
  WriteTimestamp("timer");
}

void Timer::WriteTimestamp(const std::string& key) {
  device().settings().SetString(key, std::to_string(ToBinary(expiryTime, device().clock())));
}

// Sets expiryTime only on Ok. A stored 0 counts as Missing, because "0" is also the default for an
// absent key. Values from ToBinary have the top bit set, so their text is negative.
Timer::Stored Timer::Read(const std::string& key) {
  const std::string text = device().settings().GetString(key, "0");
  // strtoll leaves errno alone on success, so a stale ERANGE would otherwise reject a good value.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) return Stored::NotANumber;
  if (v == 0) return Stored::Missing;
  expiryTime = FromBinary(static_cast<std::int64_t>(v), device().clock());
  return Stored::Ok;
}

bool Timer::ReadTimestamp(const std::string& key) { return Read(key) == Stored::Ok; }

}  // namespace quorlani
