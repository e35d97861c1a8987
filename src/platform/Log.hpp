#pragma once
#include <functional>
#include <string>
#include <vector>

namespace quorlani {

enum class LogLevel { Info, Warning, Error };

// The debug log of one device: one line of free text per entry.
class Log {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  using Sink = std::function<void(LogLevel, const std::string& device, const std::string& text)>;

  void Write(LogLevel level, std::string text);
  const std::vector<Line>& lines() const { return lines_; }
  bool Contains(const std::string& exact) const;
  bool ContainsPart(const std::string& part) const;
  int Count(const std::string& exact) const;
  void Clear() { lines_.clear(); }

  void SetDeviceName(std::string n) { device_ = std::move(n); }
  void SetSink(Sink s) { sink_ = std::move(s); }
  // Keeps at most this many lines in memory (the oldest go first).
  void SetCapacity(std::size_t n) { capacity_ = n; }

  static Sink StderrSink();

 private:
  std::vector<Line> lines_;
  std::size_t capacity_ = 20000;
  std::string device_;
  Sink sink_;
};

// The game's debug output, on the current device.
struct Debug {
  static void Log(const std::string& line);
  static void LogWarning(const std::string& line);
  static void LogError(const std::string& line);
  static bool isDebugBuild();
};

}  // namespace quorlani
