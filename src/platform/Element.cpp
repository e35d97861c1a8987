/*
 * Keeps a tree of screen elements owned, ordered and observable. A parent owns its children
 * through one list and orders them through a second, so Create, SetParent and Destroy update both
 * together. Setters and child-list changes raise serial numbers, from which a renderer can tell
 * what to redraw. Whether an element is active is worked out by walking up its parents, and when
 * that answer flips, the change is passed down to the behaviours below. Destroy ends the
 * behaviours first, then hands the detached element to the device.
 */
#include "platform/Element.hpp"

#include <algorithm>

#include "platform/Device.hpp"

namespace quorlani {

Element::Element(Device& device, Id id, std::string name, ElementKind kind)
    : device_(&device), id_(id), name_(std::move(name)), kind_(kind) {}

Element::~Element() {
  // Children first, then this element's components (already ended by Destroy or Shutdown).
  owned_.clear();
  childOrder_.clear();
  components_.clear();
}

Element* Element::Create(std::string name, ElementKind kind, Element* parent) {
  Device& d = Device::Current();
  if (!parent) parent = &d.sceneRoot();
  // The id is 0 only until Register, which needs the finished object's pointer, returns the real
  // one. The constructor is private, so std::make_unique can't be used.
  auto e = std::unique_ptr<Element>(new Element(d, 0, std::move(name), kind));
  e->id_ = d.Register(e.get());
  Element* raw = e.get();
  raw->parent_ = parent;
  parent->owned_.push_back(std::move(e));
  parent->childOrder_.push_back(raw);
  parent->TouchChildren();
  return raw;
}

// Lists an element's own components before those of its children, in sibling order, so parents are
// ended before their descendants.
void Element::CollectComponents(std::vector<Behaviour*>& out) const {
  for (auto& c : components_) out.push_back(c.get());
  for (auto* child : childOrder_) child->CollectComponents(out);
}

// Works in two passes, so every enabled behaviour in the subtree gets OnDisable before any gets
// OnDestroy. Behaviours that were never awoken skip OnDestroy but are still unregistered.
void Element::EndComponents() {
  std::vector<Behaviour*> all;
  CollectComponents(all);
  Device& d = *device_;
  for (auto* b : all) {
    if (b->onEnableCalled_) {
      // Cleared before the callback, so that a nested deactivation can't call OnDisable a second
      // time.
      b->onEnableCalled_ = false;
      b->OnDisable();
    }
    d.scheduler().StopAll(b);
  }
  for (auto* b : all) {
    if (b->destroyed_) continue;
    b->destroyed_ = true;
    if (b->awoken_) b->OnDestroy();
    // Stops again whatever OnDestroy may have started on this behaviour.
    d.scheduler().StopAll(b);
    d.UnregisterBehaviour(b);
  }
}

void Element::Destroy(Element* element) {
  if (!element || element->destroyed_) return;
  Device& d = *element->device_;
  if (element == &d.sceneRoot() || element == &d.persistentRoot()) return;
  // Mark the whole subtree first so that nothing ending now can reach it again.
  std::vector<Element*> stack{element};
  std::vector<Element*> subtree;
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    e->destroyed_ = true;
    subtree.push_back(e);
    for (auto* c : e->childOrder_) stack.push_back(c);
  }
  element->EndComponents();
  // Unregistering waits until the components have ended, so their callbacks run while the elements
  // are still registered.
  for (auto* e : subtree) d.Unregister(e);
  Element* parent = element->parent_;
  if (parent) {
    auto& order = parent->childOrder_;
    order.erase(std::remove(order.begin(), order.end(), element), order.end());
    auto& owned = parent->owned_;
    auto it = std::find_if(owned.begin(), owned.end(), [&](auto& p) { return p.get() == element; });
    if (it != owned.end()) {
      // Ownership moves to the device before the empty slot is erased; erasing first would free
      // the element at once. Only the top element is detached, and its descendants stay owned by
      // it.
      d.Bury(std::move(*it));
      owned.erase(it);
    }
    parent->TouchChildren();
  }
  element->parent_ = nullptr;
}

void Element::SetName(std::string n) {
  name_ = std::move(n);
  Touch();
}
void Element::SetTag(std::string t) {
  tag_ = std::move(t);
  Touch();
}
void Element::SetStyle(std::string s) {
  style_ = std::move(s);
  Touch();
}

Element* Element::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return childOrder_[static_cast<std::size_t>(index)];
}

bool Element::IsDescendantOf(const Element* ancestor) const {
  for (const Element* e = parent_; e; e = e->parent_)
    if (e == ancestor) return true;
  return false;
}

void Element::SetParent(Element* newParent) {
  // Moving an element under its own descendant would make a cycle of ownership and endless parent
  // walks, so it is refused.
  if (destroyed_ || !newParent || newParent == parent_ || newParent == this || newParent->IsDescendantOf(this)) return;
  const bool wasActive = activeInHierarchy();
  Element* old = parent_;
  // Holds the element alive between leaving the old owner's list and joining the new one.
  std::unique_ptr<Element> self;
  if (old) {
    auto& owned = old->owned_;
    auto it = std::find_if(owned.begin(), owned.end(), [&](auto& p) { return p.get() == this; });
    self = std::move(*it);
    owned.erase(it);
    auto& order = old->childOrder_;
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    old->TouchChildren();
  }
  parent_ = newParent;
  newParent->owned_.push_back(std::move(self));
  newParent->childOrder_.push_back(this);
  newParent->TouchChildren();
  const bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

int Element::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& order = parent_->childOrder_;
  return static_cast<int>(std::find(order.begin(), order.end(), this) - order.begin());
}

// The index counts positions after this element has been taken out. With A, B, C, moving A to 1
// leaves B, C and gives B, A, C; an index of 9 is clamped to 2, the end. Only the display order
// changes, not the ownership list.
void Element::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& order = parent_->childOrder_;
  order.erase(std::remove(order.begin(), order.end(), this), order.end());
  index = std::clamp(index, 0, static_cast<int>(order.size()));
  order.insert(order.begin() + index, this);
  parent_->TouchChildren();
}

void Element::SetAsFirstSibling() { SetSiblingIndex(0); }
void Element::SetAsLastSibling() { SetSiblingIndex(parent_ ? parent_->childCount() : 0); }

Element* Element::FindChild(const std::string& name) const {
  for (auto* c : childOrder_)
    if (c->name_ == name) return c;
  return nullptr;
}

// Searches a child's whole subtree before the next sibling, so a match deep inside the first child
// wins over a second child of that name.
Element* Element::FindDescendant(const std::string& name) const {
  for (auto* c : childOrder_) {
    if (c->name_ == name) return c;
    if (auto* d = c->FindDescendant(name)) return d;
  }
  return nullptr;
}

std::vector<Element*> Element::FindDescendantsWithTag(const std::string& tag) const {
  std::vector<Element*> out;
  for (auto* c : childOrder_) {
    if (c->tag_ == tag) out.push_back(c);
    auto more = c->FindDescendantsWithTag(tag);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// One inactive or destroyed ancestor is enough to make the element inactive, whatever its own flag
// says.
bool Element::activeInHierarchy() const {
  for (const Element* e = this; e; e = e->parent_)
    if (!e->activeSelf_ || e->destroyed_) return false;
  return true;
}

// Expects the flag or parent to have been changed already. Behaviours are gathered before any
// callback runs, so callbacks that alter the tree don't disturb the walk.
void Element::PropagateActive(bool nowActive) {
  // Visit the subtree that follows this element's activity; hidden subtrees stay as they are.
  std::vector<Behaviour*> comps;
  std::vector<const Element*> stack{this};
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    for (auto& c : e->components_) comps.push_back(c.get());
    // Pushed in reverse because the stack pops the last one first: children A, B are pushed as B,
    // A and visited as A, B.
    for (auto it = e->childOrder_.rbegin(); it != e->childOrder_.rend(); ++it)
      if ((*it)->activeSelf_) stack.push_back(*it);
  }
  Device& d = *device_;
  for (auto* b : comps) {
    if (b->destroyed_ || b->pendingWake_) continue;
    if (nowActive) {
      d.Wake(b);
    } else {
      if (b->onEnableCalled_) {
        b->onEnableCalled_ = false;
        b->OnDisable();
      }
      d.scheduler().StopAll(b);
    }
  }
}

void Element::SetActive(bool active) {
  if (activeSelf_ == active || destroyed_) return;
  // Activity is compared before and after the flag changes. Under a hidden parent both are false,
  // so the flag is stored but no behaviour is woken or disabled.
  const bool before = activeInHierarchy();
  activeSelf_ = active;
  Touch();
  const bool after = activeInHierarchy();
  if (before != after) PropagateActive(after);
}

void Element::SetInteractable(bool v) {
  if (interactable_ == v) return;
  interactable_ = v;
  Touch();
}

void Element::SetText(std::string t) {
  if (text_ == t) return;
  text_ = std::move(t);
  Touch();
}

void Element::SetIsOnWithoutNotify(bool on) {
  if (isOn_ == on) return;
  isOn_ = on;
  Touch();
}

void Element::SetIsOn(bool on) {
  if (isOn_ == on) return;
  SetIsOnWithoutNotify(on);
  // The new state is stored before listeners run, so a listener setting the same value again
  // returns early. The copy lets listeners add or remove entries during the loop.
  auto listeners = onSwitch_;
  for (auto& l : listeners) l(on);
}

void Element::SetValue(float v) {
  // Clamping comes before the comparison: in a range of 0 to 1, setting 1.5 and then 2 stores 1
  // once, and the second call leaves the serial alone.
  v = std::clamp(v, minValue_, maxValue_);
  if (value_ == v) return;
  value_ = v;
  Touch();
}

void Element::SetRange(float minValue, float maxValue) {
  minValue_ = minValue;
  // Raising the maximum to at least the minimum keeps std::clamp's bounds in order: a range of 5
  // to 2 becomes 5 to 5.
  maxValue_ = std::max(minValue, maxValue);
  value_ = std::clamp(value_, minValue_, maxValue_);
  Touch();
}

void Element::SetSprite(std::string s) {
  if (sprite_ == s) return;
  sprite_ = std::move(s);
  Touch();
}

void Element::SetColor(Color c) {
  if (color_ == c) return;
  color_ = c;
  Touch();
}

void Element::SetLocalPosition(Vec3 p) {
  if (position_ == p) return;
  position_ = p;
  Touch();
}

void Element::SetLocalScale(Vec3 s) {
  if (scale_ == s) return;
  scale_ = s;
  Touch();
}

void Element::SetRotationZ(float degrees) {
  if (rotationZ_ == degrees) return;
  rotationZ_ = degrees;
  Touch();
}

void Element::Play(const std::string& animation) {
  animation_ = animation;
  // Rises even when the name is unchanged, so playing the same animation twice can be told from
  // playing it once.
  ++animationSerial_;
  Touch();
}

void Element::SetAnimatorEnabled(bool v) {
  animatorEnabled_ = v;
  Touch();
}

void Element::ResetAnimation() {
  animation_.clear();
  ++animationSerial_;
  Touch();
}

bool Element::AcceptsPointer() const {
  if (destroyed_ || !activeInHierarchy()) return false;
  for (auto& c : components_)
    if (!c->AcceptsPointer()) return false;
  return true;
}

bool Element::Press() {
  if (!AcceptsPointer() || !interactable_) return false;
  // A switch reports through SetIsOn and returns here, so its click listeners are not called.
  if (kind_ == ElementKind::Switch) {
    SetIsOn(!isOn_);
    return true;
  }
  auto listeners = onClick_;  // a listener may change the list
  for (auto& l : listeners) l();
  return true;
}

void Element::TypeText(const std::string& t) {
  if (!interactable_) return;
  if (text_ == t) return;
  SetText(t);
  auto listeners = onText_;
  for (auto& l : listeners) l(text_);
}

void Element::EndEdit() {
  auto listeners = onEndEdit_;
  for (auto& l : listeners) l(text_);
}

void Element::Touch() { ++stateSerial_; }
void Element::TouchChildren() { ++childSerial_; }

Element* Instantiate(const Template& templ, Element* parent) {
  Device& d = Device::Current();
  d.BeginBatch();
  // An empty template gives null instead of throwing on the call, and the batch is still closed.
  Element* e = templ ? templ(parent) : nullptr;
  d.EndBatch();
  return e;
}

}  // namespace quorlani
