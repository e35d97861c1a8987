#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/Audio.hpp"
#include "platform/Behaviour.hpp"
#include "platform/DataDir.hpp"
#include "platform/Element.hpp"
#include "platform/Host.hpp"
#include "platform/Input.hpp"
#include "platform/LocalClock.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"
#include "platform/SceneManager.hpp"
#include "platform/Scheduler.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Time.hpp"

namespace quorlani {

// What a platform hands a device.
struct DeviceParts {
  std::string name = "device";
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<DataDir> data;
  std::unique_ptr<AudioBackend> audio;
  std::unique_ptr<Host> host;
  std::unique_ptr<LocalClock> clock;
  std::unique_ptr<RandomSource> random;
  // Unpredictable bits for secrets (the draw's seed); none: the system's source.
  std::unique_ptr<RandomSource> secrets;
#ifdef NDEBUG
  bool debugBuild = false;
#else
  bool debugBuild = true;
#endif
};

// One device: the context that the class-wide references of the components belong to.
// A phone has exactly one; a test or a bot runs several side by side in one process, each
// with its own scene, settings store, screens, clock and timer queue. Everything a device
// does runs with it current (see Enter, RunFrame).
class Device {
 public:
  explicit Device(DeviceParts parts);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  static Device& Current();
  static Device* CurrentOrNull();

  // Makes this device current until the scope ends (scopes nest).
  class Scope {
   public:
    explicit Scope(Device* d);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Device* previous_;
  };
  [[nodiscard]] Scope Enter() { return Scope(this); }

  // One frame: advance time, load a requested scene, deliver input and queued events, start new
  // components, tick every component in creation order, resume timed sequences that are due.
  void RunFrame(double frameSeconds);
  // The app goes to the background or comes back.
  void ApplicationPause(bool paused);
  // The app closes: every component is disabled and destroyed, once.
  void Shutdown();
  bool shutDown() const { return shutDown_; }

  const std::string& name() const { return name_; }
  bool debugBuild() const { return debugBuild_; }
  void SetDebugBuild(bool v) { debugBuild_ = v; }

  Time& time() { return time_; }
  Scheduler& scheduler() { return scheduler_; }
  SceneManager& scenes() { return scenes_; }
  Input& input() { return input_; }
  Log& log() { return log_; }
  SettingsStore& settings() { return *settings_; }
  DataDir& data() { return *data_; }
  AudioBackend& audio() { return *audio_; }
  Host& host() { return *host_; }
  LocalClock& clock() { return *clock_; }
  RandomSource& random() { return *random_; }
  RandomSource& secrets() { return *secrets_; }
  void ReplaceSettings(std::unique_ptr<SettingsStore> s) { settings_ = std::move(s); }

  Element& sceneRoot() { return *sceneRoot_; }
  Element& persistentRoot() { return *persistentRoot_; }
  // Keeps an element (and its components) across scene loads.
  void DontDestroyOnLoad(Element* e);

  Element* FindById(Element::Id id) const;
  // The first shown element with this name, in the open scene and then the kept objects.
  Element* Find(const std::string& name) const;
  // Shown elements with this tag.
  std::vector<Element*> FindGameObjectsWithTag(const std::string& tag) const;
  template <class T>
  T* FindObjectOfType() const;
  template <class T>
  std::vector<T*> FindObjectsOfType() const;

  // Player input from the platform, delivered at the start of the next frame, in order.
  void QueuePress(Element::Id id);
  void QueueText(Element::Id id, std::string text, bool endEdit);
  // Work for the start of the next frame; callable from any thread (network and SDK callbacks).
  void Post(std::function<void()> f);

  using Hook = std::function<void()>;
  // Runs every frame after input, before the components tick (network pumps).
  void AddBeforeUpdate(Hook h) { beforeUpdate_.push_back(std::move(h)); }
  // Runs at the end of every frame (renderers).
  void AddAfterFrame(Hook h) { afterFrame_.push_back(std::move(h)); }

  // Platform services beyond the fixed ones (multiplayer client, ad network, ...), one per type.
  template <class T>
  T* Get() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& Provide(std::unique_ptr<T> service) {
    T* raw = service.get();
    services_[std::type_index(typeid(T))] = std::shared_ptr<T>(std::move(service));
    return *raw;
  }

  // Storage behind PerDevice: one value per key and device.
  template <class T>
  T& Slot(const void* key, const T& init) {
    auto it = slots_.find(key);
    if (it == slots_.end()) it = slots_.emplace(key, std::make_unique<SlotOf<T>>(init)).first;
    return static_cast<SlotOf<T>*>(it->second.get())->value;
  }

  // Components added between Begin and End are woken together at End (templates, scene builds).
  void BeginBatch() { ++batchDepth_; }
  void EndBatch();

  const std::vector<Behaviour*>& behaviours() const { return behaviours_; }

 private:
  friend class Element;
  friend class Behaviour;
  struct SlotBase {
    virtual ~SlotBase() = default;
  };
  template <class T>
  struct SlotOf : SlotBase {
    explicit SlotOf(const T& v) : value(v) {}
    T value;
  };
  struct UiEvent {
    Element::Id id;
    enum Kind { Press, Text, TextEnd } kind;
    std::string text;
  };

  Element::Id Register(Element* e);
  void Unregister(Element* e);
  void RegisterBehaviour(Behaviour* b);
  void UnregisterBehaviour(Behaviour* b);
  void Wake(Behaviour* b);
  void Bury(std::unique_ptr<Element> e) { graveyard_.push_back(std::move(e)); }
  void LoadPendingScene();
  void DeliverUiEvents();
  void RunPosted();
  void TickComponents();

  // Declared first so that it is destroyed last: components may read class-wide values as they end.
  std::unordered_map<const void*, std::unique_ptr<SlotBase>> slots_;

  std::string name_;
  bool debugBuild_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<DataDir> data_;
  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<LocalClock> clock_;
  std::unique_ptr<RandomSource> random_;
  std::unique_ptr<RandomSource> secrets_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;

  Time time_;
  Scheduler scheduler_;
  SceneManager scenes_;
  Input input_;
  Log log_;

  std::unordered_map<Element::Id, Element*> byId_;
  Element::Id nextId_ = 1;
  std::vector<Behaviour*> behaviours_;
  bool compactBehaviours_ = false;
  int batchDepth_ = 0;
  std::vector<Behaviour*> batch_;
  std::vector<std::unique_ptr<Element>> graveyard_;
  std::vector<UiEvent> uiEvents_;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<Hook> beforeUpdate_;
  std::vector<Hook> afterFrame_;
  bool settingsFailing_ = false;  // the last end-of-frame flush failed (said once)
  bool shutDown_ = false;

  std::unique_ptr<Element> sceneRoot_;
  std::unique_ptr<Element> persistentRoot_;
};

// A class-wide value of a component that belongs to the current device:
//   static inline PerDevice<RandomNumber*> Instance;      RandomNumber::Instance = this;
//   if (auto* rn = RandomNumber::Instance()) ...          double c = UserStatics::coins;
template <class T>
class PerDevice {
 public:
  PerDevice() = default;
  explicit PerDevice(T init) : init_(std::move(init)) {}
  T& get() const { return Device::Current().Slot<T>(this, init_); }
  T& operator()() const { return get(); }
  operator T&() const { return get(); }
  PerDevice& operator=(const T& v) {
    get() = v;
    return *this;
  }

 private:
  T init_{};
};

// ---- templates of Element that need the device ----

template <class T, class... Args>
T* Element::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  raw->element_ = this;
  raw->device_ = device_;
  components_.push_back(std::move(c));
  device_->RegisterBehaviour(raw);
  device_->Wake(raw);
  return raw;
}

template <class T>
T* Element::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
T* Element::GetComponentInChildren() const {
  if (auto* t = GetComponent<T>()) return t;
  for (auto* child : childOrder_)
    if (auto* t = child->GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <class T>
T* Element::GetComponentInParent() const {
  for (const Element* e = this; e; e = e->parent_)
    if (auto* t = e->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> Element::GetComponentsInChildren() const {
  std::vector<T*> out;
  std::vector<const Element*> stack{this};
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    for (auto& c : e->components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto it = e->childOrder_.rbegin(); it != e->childOrder_.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

template <class T>
T* Device::FindObjectOfType() const {
  for (auto* b : behaviours_)
    if (b && b->isActiveAndEnabled())
      if (auto* t = dynamic_cast<T*>(b)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> Device::FindObjectsOfType() const {
  std::vector<T*> out;
  for (auto* b : behaviours_)
    if (b && b->isActiveAndEnabled())
      if (auto* t = dynamic_cast<T*>(b)) out.push_back(t);
  return out;
}

}  // namespace quorlani
