/*
 * Stores log lines in memory and passes each one to an optional sink. The Debug functions write to
 * the log of whichever device is current, so a device must be current when they are called.
 * Contains and Count match whole lines, while ContainsPart searches inside them.
 */
#include "platform/Log.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/Device.hpp"

namespace quorlani {

void Log::Write(LogLevel level, std::string text) {
  if (sink_) sink_(level, device_, text);
  // Drops the older half in one go instead of shifting the list on each write. With a capacity of
  // 100, the write that finds 100 lines removes 50 and leaves 51.
  if (capacity_ > 0 && lines_.size() >= capacity_) lines_.erase(lines_.begin(), lines_.begin() + capacity_ / 2);
  lines_.push_back(Line{level, std::move(text)});
}

bool Log::Contains(const std::string& exact) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == exact; });
}

bool Log::ContainsPart(const std::string& part) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.find(part) != std::string::npos; });
}

int Log::Count(const std::string& exact) const {
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == exact; }));
}

Log::Sink Log::StderrSink() {
  return [](LogLevel level, const std::string& device, const std::string& text) {
    const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
    std::fprintf(stderr, "[%s] %s: %s\n", device.c_str(), tag, text.c_str());
  };
}

void Debug::Log(const std::string& line) { Device::Current().log().Write(LogLevel::Info, line); }
void Debug::LogWarning(const std::string& line) { Device::Current().log().Write(LogLevel::Warning, line); }
void Debug::LogError(const std::string& line) { Device::Current().log().Write(LogLevel::Error, line); }
bool Debug::isDebugBuild() { return Device::Current().debugBuild(); }

}  // namespace quorlani
