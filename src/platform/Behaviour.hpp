#pragma once
#include <string>

#include "platform/Coroutine.hpp"
#include "platform/Element.hpp"

namespace quorlani {

class Device;

// A component: a plain class of the game that hangs on an element and lives with it.
// Lifecycle: Awake (the element is first shown) → OnEnable → Start (before its first tick)
// → Update every frame → OnDisable → OnDestroy.
class Behaviour {
 public:
  Behaviour() = default;
  Behaviour(const Behaviour&) = delete;
  Behaviour& operator=(const Behaviour&) = delete;
  virtual ~Behaviour() = default;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // The app goes to the background (true) or comes back (false); the page being hidden in a browser.
  virtual void OnApplicationPause(bool /*paused*/) {}
  // Pointer hits on the element: every component must accept for a press to land.
  virtual bool AcceptsPointer() const { return true; }

  Element* element() const { return element_; }
  Device& device() const { return *device_; }
  const std::string& name() const { return element_->name(); }

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const { return enabled_ && element_ && element_->activeInHierarchy() && !destroyed_; }

  // Runs a timed sequence on this component. Sequences stop when the element is hidden or destroyed
  // (not when only the component is disabled). Returns 0 when the sequence finished at once, or when
  // the element is hidden (nothing runs then).
  CoroutineId StartCoroutine(Routine routine);
  void StopCoroutine(CoroutineId id);
  void StopAllCoroutines();

  template <class T>
  T* GetComponent() const { return element_->GetComponent<T>(); }

 private:
  friend class Element;
  friend class Device;
  Element* element_ = nullptr;
  Device* device_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool onEnableCalled_ = false;
  bool destroyed_ = false;
  bool pendingWake_ = false;
};

}  // namespace quorlani
