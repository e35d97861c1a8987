/*
 * Switches a component on and off and hands its timed sequences to the device's scheduler with the
 * component as their owner.
 */
#include "platform/Behaviour.hpp"

#include "platform/Device.hpp"

namespace quorlani {

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // While the element is hidden or a batch is open only the flag changes; Device::Wake reads it
  // when the component is next woken.
  if (destroyed_ || pendingWake_ || !element_->activeInHierarchy()) return;
  if (enabled) {
    device_->Wake(this);
  } else if (onEnableCalled_) {
    onEnableCalled_ = false;
    OnDisable();
  }
}

CoroutineId Behaviour::StartCoroutine(Routine routine) {
  if (destroyed_ || !element_->activeInHierarchy()) {
    device_->log().Write(LogLevel::Error, "Coroutine couldn't be started because the element '" + element_->name() +
                                              "' is inactive");
    return 0;
  }
  return device_->scheduler().Start(this, std::move(routine));
}

void Behaviour::StopCoroutine(CoroutineId id) {
  if (id) device_->scheduler().Stop(id);
}

void Behaviour::StopAllCoroutines() { device_->scheduler().StopAll(this); }

}  // namespace quorlani
