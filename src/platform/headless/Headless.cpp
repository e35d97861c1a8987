/*
 * Builds a device that keeps its files, sound events, host calls and clock in memory, and runs
 * frames only when asked. The HeadlessDevice constructor hands the parts over to the Device and
 * keeps plain pointers to four of them, so a caller can inspect or steer them while the device
 * uses them. Each frame's unscaled length also moves the virtual clock, through a hook set up in
 * the constructor. Settings either start empty or pass through to a shared store that outlives the
 * device.
 */
#include "platform/headless/Headless.hpp"

#include <algorithm>

namespace quorlani::headless {

DataDir::ReadResult MemoryDataDir::Read(const std::string& name) const {
  // A file stored with empty contents is Ok with empty data; only an unknown name is Missing.
  auto it = files_.find(name);
  if (it == files_.end()) return {Status::Missing, {}, {}};
  return {Status::Ok, it->second, {}};
}

bool MemoryDataDir::WriteAtomic(const std::string& name, const std::string& data, std::string* error) {
  // A refused write returns before files_ is touched, so the old contents stay.
  if (failWrites) {
    if (error) *error = "writes refused";
    return false;
  }
  files_[name] = data;
  return true;
}

// The loop flag is not recorded. Nothing here ends a clip by itself, so the source counts as
// playing until Stop.
void RecordingAudio::Play(std::uint32_t source, const AudioClip& clip, float volume, bool) {
  events_.push_back({"play", source, clip.name, volume});
  playing_[source] = clip.name;
  volumes_[source] = volume;
}
void RecordingAudio::PlayOneShot(std::uint32_t source, const AudioClip& clip, float volume) {
  // A one-shot leaves only an event: IsPlaying and volumeOf do not change.
  events_.push_back({"oneshot", source, clip.name, volume});
}
void RecordingAudio::Stop(std::uint32_t source) {
  events_.push_back({"stop", source, {}, 0});
  playing_.erase(source);
}
void RecordingAudio::SetVolume(std::uint32_t source, float volume) {
  events_.push_back({"volume", source, {}, volume});
  volumes_[source] = volume;
}
bool RecordingAudio::IsPlaying(std::uint32_t source) const { return playing_.count(source) != 0; }
float RecordingAudio::volumeOf(std::uint32_t source) const {
  auto it = volumes_.find(source);
  // A source whose volume was not set through Play or SetVolume reads as full volume.
  return it == volumes_.end() ? 1.f : it->second;
}

namespace {
// Lets several devices share one settings store across "restarts".
class SharedSettings : public SettingsStore {
 public:
  // Takes the values inner holds at this moment; later changes made to inner elsewhere are not
  // looked up again.
  explicit SharedSettings(std::shared_ptr<SettingsStore> inner) : inner_(std::move(inner)) { Replace(inner_->values()); }
  bool persistent() const override { return true; }

 protected:
  bool Persist(const Changes& changes, const std::map<std::string, Value>&) override {
    // The clear must come first, or it would wipe the keys written in the same save.
    if (changes.clearAll) inner_->DeleteAll();
    for (auto& k : changes.removed) inner_->DeleteKey(k);
    for (auto& [k, v] : changes.written) {
      if (auto* i = std::get_if<std::int32_t>(&v))
        inner_->SetInt(k, *i);
      else
        inner_->SetString(k, std::get<std::string>(v));
    }
    return inner_->Save();
  }

 private:
  std::shared_ptr<SettingsStore> inner_;
};
}  // namespace

HeadlessDevice::HeadlessDevice(Options options) {
  DeviceParts parts;
  parts.name = options.name;
  if (options.sharedSettings)
    parts.settings = std::make_unique<SharedSettings>(options.sharedSettings);
  else
    parts.settings = std::make_unique<MemorySettingsStore>();
  auto data = std::make_unique<MemoryDataDir>();
  auto audio = std::make_unique<RecordingAudio>();
  auto host = std::make_unique<RecordingHost>();
  auto clock = std::make_unique<VirtualClock>();
  // These pointers must be taken before the moves below, which leave the unique_ptrs empty.
  data_ = data.get();
  audio_ = audio.get();
  host_ = host.get();
  clock_ = clock.get();
  parts.data = std::move(data);
  parts.audio = std::move(audio);
  parts.host = std::move(host);
  parts.clock = std::move(clock);
  parts.random = std::make_unique<Mt19937Source>(options.seed);
  // The XOR gives secrets a different seed from parts.random, so the two sequences differ yet both
  // repeat for the same options.seed.
  if (!options.systemSecrets) parts.secrets = std::make_unique<Mt19937Source>(options.seed ^ 0x5eed5eedu);
  device_ = std::make_unique<Device>(std::move(parts));
  if (options.echoLog) device_->log().SetSink(Log::StderrSink());
  // The hook captures the two pointers instead of this, so it stays valid if the HeadlessDevice
  // object is moved.
  VirtualClock* c = clock_;
  Device* d = device_.get();
  device_->AddBeforeUpdate([c, d] { c->Advance(d->time().frameSeconds()); });
}

int HeadlessDevice::Advance(double seconds, double step) {
  int frames = 0;
  // Work in nanoseconds so that many small steps add up to exactly `seconds`.
  std::int64_t left = Scheduler::ToTicks(seconds);
  // At least one tick, so that a zero or negative step cannot leave the loop below running
  // forever.
  const std::int64_t stepTicks = std::max<std::int64_t>(1, Scheduler::ToTicks(step));
  while (left > 0) {
    // The last frame takes what is left. One second in steps of 33,333,333 ns runs 30 full frames
    // and a 31st of 10 ns, so the result is 31.
    const std::int64_t t = std::min(left, stepTicks);
    device_->RunFrame(static_cast<double>(t) / 1e9);
    left -= t;
    ++frames;
  }
  return frames;
}

}  // namespace quorlani::headless
