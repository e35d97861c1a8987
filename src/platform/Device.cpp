/*
 * Drives a device's scenes, components, input and clock, one frame at a time. RunFrame advances
 * time, swaps in a requested scene, runs posted work and input, ticks the components, resumes due
 * sequences and only then frees what was destroyed. Outside the tick, Wake brings components to
 * Awake and OnEnable, at once or when the outermost batch ends. Loops hold raw pointers, so a
 * component that leaves is nulled in the list, which is compacted late in the frame. Entry points
 * make the device current first, because PerDevice values are looked up through it.
 */
#include "platform/Device.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace quorlani {
namespace {
thread_local Device* g_current = nullptr;
}

Device::Scope::Scope(Device* d) : previous_(g_current) { g_current = d; }
// Putting back the previous device is what lets scopes nest, so they must end in the reverse order
// of their start.
Device::Scope::~Scope() { g_current = previous_; }

Device& Device::Current() {
  if (!g_current) {
    std::fprintf(stderr, "quorlani: no device is current on this thread\n");
    std::abort();
  }
  return *g_current;
}

Device* Device::CurrentOrNull() { return g_current; }

Device::Device(DeviceParts parts)
    : name_(std::move(parts.name)),
      debugBuild_(parts.debugBuild),
      settings_(std::move(parts.settings)),
      data_(std::move(parts.data)),
      audio_(std::move(parts.audio)),
      host_(std::move(parts.host)),
      clock_(std::move(parts.clock)),
      random_(std::move(parts.random)),
      secrets_(parts.secrets ? std::move(parts.secrets) : std::make_unique<SystemRandomSource>()) {
  assert(settings_ && data_ && audio_ && host_ && clock_ && random_);
  log_.SetDeviceName(name_);
  // Register(nullptr) only hands out an id, as the element does not exist yet; the next line
  // enters it in the map.
  sceneRoot_.reset(new Element(*this, Register(nullptr), "Scene", ElementKind::Container));
  byId_[sceneRoot_->id()] = sceneRoot_.get();
  persistentRoot_.reset(new Element(*this, Register(nullptr), "DontDestroyOnLoad", ElementKind::Container));
  byId_[persistentRoot_->id()] = persistentRoot_.get();
}

Device::~Device() {
  // The device must be current while its elements end, since their components may read PerDevice
  // values. Services are cleared after both roots, so ending components can still reach them
  // through Get.
  auto scope = Enter();
  Shutdown();
  graveyard_.clear();
  sceneRoot_.reset();
  persistentRoot_.reset();
  services_.clear();
}

Element::Id Device::Register(Element* e) {
  const Element::Id id = nextId_++;
  if (e) byId_[id] = e;
  return id;
}

void Device::Unregister(Element* e) { byId_.erase(e->id()); }

void Device::RegisterBehaviour(Behaviour* b) { behaviours_.push_back(b); }

// Nulls the entry instead of erasing it, so that index loops running over the list neither skip
// nor repeat a component.
void Device::UnregisterBehaviour(Behaviour* b) {
  auto it = std::find(behaviours_.begin(), behaviours_.end(), b);
  if (it != behaviours_.end()) {
    *it = nullptr;
    compactBehaviours_ = true;
  }
  auto bt = std::find(batch_.begin(), batch_.end(), b);
  if (bt != batch_.end()) *bt = nullptr;
}

void Device::Wake(Behaviour* b) {
  if (batchDepth_ > 0) {
    b->pendingWake_ = true;
    batch_.push_back(b);
    return;
  }
  if (!b->element_->activeInHierarchy()) return;
  if (!b->awoken_) {
    b->awoken_ = true;
    b->Awake();
  }
  // Awake may have destroyed, disabled or hidden the component, so its state is checked again
  // before OnEnable.
  if (b->destroyed_) return;
  if (b->enabled_ && !b->onEnableCalled_ && b->element_->activeInHierarchy()) {
    b->onEnableCalled_ = true;
    b->OnEnable();
  }
}

void Device::EndBatch() {
  // Only the outermost end wakes anything: with two batches open, the first call leaves the depth
  // at 1 and returns.
  if (--batchDepth_ > 0) return;
  std::vector<Behaviour*> woken;
  // Swapping first lets an Awake open a batch of its own, which then collects into an empty list.
  woken.swap(batch_);
  // All flags are cleared before the first wake, so a component that enables another one of this
  // batch from its Awake wakes it directly.
  for (auto* b : woken)
    if (b) b->pendingWake_ = false;
  for (auto* b : woken)
    if (b && !b->destroyed_) Wake(b);
}

void Device::DontDestroyOnLoad(Element* e) {
  if (e && !e->destroyed()) e->SetParent(persistentRoot_.get());
}

Element* Device::FindById(Element::Id id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

// Searches depth first without recursion. Children are pushed last to first so that the first is
// popped first: with A (holding C) and B under the root, the order is A, C, B. A switched-off
// element is skipped with its whole subtree.
Element* Device::Find(const std::string& name) const {
  for (Element* root : {sceneRoot_.get(), persistentRoot_.get()}) {
    std::vector<Element*> stack(root->children().rbegin(), root->children().rend());
    while (!stack.empty()) {
      Element* e = stack.back();
      stack.pop_back();
      if (!e->activeSelf()) continue;
      if (e->name() == name) return e;
      for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

std::vector<Element*> Device::FindGameObjectsWithTag(const std::string& tag) const {
  std::vector<Element*> out;
  for (Element* root : {sceneRoot_.get(), persistentRoot_.get()}) {
    for (Element* e : root->FindDescendantsWithTag(tag))
      if (e->activeInHierarchy()) out.push_back(e);
  }
  return out;
}

void Device::QueuePress(Element::Id id) { uiEvents_.push_back({id, UiEvent::Press, {}}); }

void Device::QueueText(Element::Id id, std::string text, bool endEdit) {
  uiEvents_.push_back({id, UiEvent::Text, std::move(text)});
  if (endEdit) uiEvents_.push_back({id, UiEvent::TextEnd, {}});
}

void Device::Post(std::function<void()> f) {
  std::lock_guard<std::mutex> lock(postedMutex_);
  posted_.push_back(std::move(f));
}

void Device::RunPosted() {
  std::vector<std::function<void()>> work;
  {
    // The lock covers only the swap. Work that calls Post again would otherwise deadlock on the
    // mutex; now it lands in the emptied list and runs next frame.
    std::lock_guard<std::mutex> lock(postedMutex_);
    work.swap(posted_);
  }
  for (auto& f : work) f();
}

void Device::DeliverUiEvents() {
  std::vector<UiEvent> events;
  events.swap(uiEvents_);
  for (auto& ev : events) {
    // Events carry ids, not pointers, so one whose element has gone since it was queued is simply
    // dropped.
    Element* e = FindById(ev.id);
    if (!e || e->destroyed()) continue;
    switch (ev.kind) {
      case UiEvent::Press:
        e->Press();
        break;
      case UiEvent::Text:
        if (e->AcceptsPointer()) e->TypeText(ev.text);
        break;
      case UiEvent::TextEnd:
        if (e->AcceptsPointer()) e->EndEdit();
        break;
    }
  }
}

void Device::LoadPendingScene() {
  if (scenes_.pending_.empty()) return;
  // The request is cleared before it is handled: an unknown name is reported once and leaves the
  // open scene alone, and a LoadScene made by the builder waits for the next frame.
  const std::string name = std::exchange(scenes_.pending_, std::string());
  auto it = scenes_.builders_.find(name);
  if (it == scenes_.builders_.end()) {
    log_.Write(LogLevel::Error, "Scene '" + name + "' couldn't be loaded: no scene has that name");
    return;
  }
  for (auto& f : scenes_.loading_) f(name);
  std::vector<Element*> old(sceneRoot_->children().begin(), sceneRoot_->children().end());
  for (Element* e : old) Element::Destroy(e);
  scenes_.active_ = name;
  ++scenes_.loads_;
  // The batch holds back every Awake until the builder has returned, so components wake in a fully
  // built scene.
  BeginBatch();
  it->second(*this);
  EndBatch();
  for (auto& f : scenes_.loaded_) f(name);
}

void Device::TickComponents() {
  // The count is fixed up front: if a Start adds a sixth component to five, the new one gets its
  // Start and Update next frame. Every due Start runs before the first Update.
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n && i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i];
    if (b && !b->started_ && b->awoken_ && !b->pendingWake_ && b->isActiveAndEnabled()) {
      b->started_ = true;
      b->Start();
    }
  }
  for (std::size_t i = 0; i < n && i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i];
    if (b && b->started_ && b->isActiveAndEnabled()) b->Update();
  }
}

void Device::RunFrame(double frameSeconds) {
  auto scope = Enter();
  if (shutDown_) return;
  time_.Advance(frameSeconds);
  scheduler_.BeginFrame(time_.gameTicks(), time_.frameCount());
  LoadPendingScene();
  input_.BeginFrame();
  for (auto& h : beforeUpdate_) h();
  RunPosted();
  DeliverUiEvents();
  TickComponents();
  scheduler_.RunDue();
  // Destroyed elements are freed here, after the hooks, ticks and sequences that may still hold
  // pointers to them.
  graveyard_.clear();
  if (compactBehaviours_) {
    behaviours_.erase(std::remove(behaviours_.begin(), behaviours_.end(), nullptr), behaviours_.end());
    compactBehaviours_ = false;
  }
  for (auto& h : afterFrame_) h();
  // What this frame changed in the settings store becomes durable before the frame ends: a phone
  // may end the app between two frames without telling it.
  if (settings_->persistent() && settings_->dirty()) {
    const bool saved = settings_->Save();
    // Logged on the first failure of a run; a successful save arms the message again.
    if (!saved && !settingsFailing_) log_.Write(LogLevel::Error, "The settings store could not be written");
    settingsFailing_ = !saved;
  }
}

void Device::ApplicationPause(bool paused) {
  auto scope = Enter();
  // Walks a copy because a handler may add components, which can reallocate the list.
  std::vector<Behaviour*> all(behaviours_.begin(), behaviours_.end());
  for (auto* b : all)
    if (b && b->awoken_ && !b->destroyed_) b->OnApplicationPause(paused);
}

void Device::Shutdown() {
  if (shutDown_) return;
  auto scope = Enter();
  // Set before anything is destroyed, so a Shutdown or RunFrame called from a component's
  // OnDestroy returns without doing anything.
  shutDown_ = true;
  for (Element* root : {sceneRoot_.get(), persistentRoot_.get()}) {
    std::vector<Element*> children(root->children().begin(), root->children().end());
    for (Element* e : children) Element::Destroy(e);
  }
}

void Time::Advance(double frameSeconds) {
  // Written as a negation so that NaN becomes 0 too, not just negative values.
  if (!(frameSeconds > 0)) frameSeconds = 0;
  frameDelta_ = frameSeconds;
  const std::int64_t step = Scheduler::ToTicks(frameSeconds * scale_);
  // Taken from the whole ticks, so the deltas agree with gameTicks_. A 0.016 s frame at scale 0.5
  // gives 8,000,000 ticks and a game delta of 0.008 s, while unscaled time gains the full 0.016 s.
  gameDelta_ = static_cast<double>(step) / 1e9;
  gameTicks_ += step;
  unscaledTime_ += frameSeconds;
  ++frame_;
}

}  // namespace quorlani

namespace quorlani {
// The last request of a frame wins; it takes effect at the start of the next frame.
void SceneManager::LoadScene(const std::string& name) { pending_ = name; }
}  // namespace quorlani
