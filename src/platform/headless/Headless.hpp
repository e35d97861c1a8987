#pragma once
// Headless platform: everything in memory, time and clock stepped by the caller.
// Used by tests, bots and the simulator; several such devices run side by side.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.hpp"

namespace quorlani::headless {

class MemoryDataDir : public DataDir {
 public:
  explicit MemoryDataDir(std::string path = "/memory") : path_(std::move(path)) {}
  std::string Path() const override { return path_; }
  ReadResult Read(const std::string& name) const override;
  bool WriteAtomic(const std::string& name, const std::string& data, std::string* error) override;
  bool Remove(const std::string& name) override { return files_.erase(name) != 0; }
  std::map<std::string, std::string>& files() { return files_; }
  bool failWrites = false;

 private:
  std::string path_;
  std::map<std::string, std::string> files_;
};

// Remembers what was played, for tests to read.
class RecordingAudio : public AudioBackend {
 public:
  struct Event {
    std::string op;  // "play", "oneshot", "stop", "volume"
    std::uint32_t source;
    std::string clip;
    float volume;
  };
  void Play(std::uint32_t source, const AudioClip& clip, float volume, bool loop) override;
  void PlayOneShot(std::uint32_t source, const AudioClip& clip, float volume) override;
  void Stop(std::uint32_t source) override;
  void SetVolume(std::uint32_t source, float volume) override;
  bool IsPlaying(std::uint32_t source) const override;
  const std::vector<Event>& events() const { return events_; }
  float volumeOf(std::uint32_t source) const;
  void Clear() { events_.clear(); }

 private:
  std::vector<Event> events_;
  std::map<std::uint32_t, std::string> playing_;
  std::map<std::uint32_t, float> volumes_;
};

class RecordingHost : public Host {
 public:
  void SetKeepScreenOn(bool on) override { keepScreenOn = on; }
  void OpenURL(const std::string& url) override { openedUrls.push_back(url); }
  void Quit() override { quitRequested = true; }
  std::string AppAddress() const override { return appAddress; }
  bool keepScreenOn = false;
  std::string appAddress;
  bool quitRequested = false;
  std::vector<std::string> openedUrls;
};

// A local clock that the caller sets; it also moves with every frame's unscaled time.
class VirtualClock : public LocalClock {
 public:
  explicit VirtualClock(DateTime start = DateTime::FromCivil(2026, 12, 23, 12, 0, 0), std::int64_t utcOffsetTicks = 0)
      : now_(start), offset_(utcOffsetTicks) {}
  DateTime Now() const override { return now_; }
  std::int64_t UtcOffsetTicks(DateTime) const override { return offset_; }
  void Set(DateTime t) { now_ = t; }
  void Advance(double seconds) { now_ = now_.AddSeconds(seconds); }
  void SetUtcOffsetHours(double h) { offset_ = static_cast<std::int64_t>(h * 3600) * DateTime::TicksPerSecond; }

 private:
  DateTime now_;
  std::int64_t offset_;
};

struct Options {
  std::string name = "device";
  std::uint32_t seed = 1;
  bool echoLog = false;  // copy debug lines to stderr
  // Secrets from the system's source; otherwise from `seed`, so that a test's matches repeat
  // (a device that plays with people, a bot, wants the system's).
  bool systemSecrets = false;
  // Storage that outlives the device, to model a restart of the app on the same phone.
  std::shared_ptr<SettingsStore> sharedSettings;
};

// A headless device with typed access to its recording parts.
class HeadlessDevice {
 public:
  explicit HeadlessDevice(Options options = {});
  Device& device() { return *device_; }
  Device* operator->() { return device_.get(); }
  MemoryDataDir& data() { return *data_; }
  RecordingAudio& audio() { return *audio_; }
  RecordingHost& host() { return *host_; }
  VirtualClock& clock() { return *clock_; }

  // Runs frames of `step` seconds until `seconds` of frame time have passed (the last step may be
  // shorter). Returns the number of frames run.
  int Advance(double seconds, double step = 1.0 / 30);
  void Frame(double seconds = 1.0 / 30) { device_->RunFrame(seconds); }

 private:
  MemoryDataDir* data_;
  RecordingAudio* audio_;
  RecordingHost* host_;
  VirtualClock* clock_;
  std::unique_ptr<Device> device_;
};

}  // namespace quorlani::headless
