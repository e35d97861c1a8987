#pragma once
// A headless device with its scope entered, for tests that call components directly.
#include <memory>

#include "platform/headless/Headless.hpp"

namespace quorlani::testkit {

class TestDevice {
 public:
  explicit TestDevice(headless::Options o = {}) : h_(std::make_unique<headless::HeadlessDevice>(std::move(o))) {
    scope_ = std::make_unique<Device::Scope>(&h_->device());
  }
  ~TestDevice() {
    scope_.reset();
    h_.reset();
  }
  Device& device() { return h_->device(); }
  Device* operator->() { return &h_->device(); }
  headless::HeadlessDevice& headless() { return *h_; }
  // Runs frames of `step` seconds for `seconds` of frame time.
  void Advance(double seconds, double step = 1.0 / 30) { h_->Advance(seconds, step); }
  void Frame(double seconds = 1.0 / 30) { h_->Frame(seconds); }

 private:
  std::unique_ptr<headless::HeadlessDevice> h_;
  std::unique_ptr<Device::Scope> scope_;
};

// A component that records its lifecycle into a shared log.
struct Recorder : Behaviour {
  std::vector<std::string>* out = nullptr;
  std::string tag;
  void put(const std::string& what) {
    if (out) out->push_back(tag + ":" + what);
  }
  void Awake() override { put("Awake"); }
  void OnEnable() override { put("OnEnable"); }
  void Start() override { put("Start"); }
  void Update() override { put("Update"); }
  void OnDisable() override { put("OnDisable"); }
  void OnDestroy() override { put("OnDestroy"); }
};

}  // namespace quorlani::testkit
