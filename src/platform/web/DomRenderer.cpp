/*
 * Keeps the page's nodes in step with two element trees by walking both each frame and sending
 * just the differences. Visit descends depth first: it makes the node if needed, patches its
 * fields, visits the children, and then sends the child order, so children have nodes before their
 * parent lists them. The frame number marks what was reached, and after a structural change Render
 * destroys the nodes that were not. The hidden-element deadline, set at the start of Render, is
 * shared by the whole walk.
 */
#include "platform/web/DomRenderer.hpp"

#include <emscripten/emscripten.h>

#include "platform/web/Browser.hpp"

namespace quorlani::web {

using emscripten::val;

namespace {
// How long a frame may spend drawing hidden elements ahead of their showing.
constexpr double kHiddenBudgetMs = 3.0;
}  // namespace

DomRenderer::DomRenderer(Device& device) : device_(device), dom_(Browser("dom")) {}

void DomRenderer::Render() {
  ++frame_;
  structureChanged_ = false;
  // 0 means no time at all for hidden elements, which is how the first frame leaves them out.
  hiddenUntilMs_ = frame_ == 1 ? 0 : emscripten_get_now() + kHiddenBudgetMs;
  hiddenLeft_ = false;
  const Element* roots[] = {&device_.sceneRoot(), &device_.persistentRoot()};
  for (int slot = 0; slot < 2; ++slot) {
    bool fresh = false;
    // A root is mounted only when its node was just made; a new scene root brings a new id and so
    // takes over its slot.
    if (Visit(*roots[slot], true, fresh) && fresh) dom_.call<void>("mount", roots[slot]->id(), slot);
  }
  // The page is told only when the answer changes, not on each frame.
  if (hiddenLeft_ != toldHiddenLeft_) {
    toldHiddenLeft_ = hiddenLeft_;
    dom_.call<void>("drawingAhead", hiddenLeft_);
  }
  // The sweep over all records runs only in frames where some node's child list was sent.
  if (!structureChanged_) return;
  for (auto it = drawn_.begin(); it != drawn_.end();) {
    if (it->second.seen == frame_) {
      ++it;
      continue;
    }
    dom_.call<void>("destroy", it->first);
    it = drawn_.erase(it);
  }
}

bool DomRenderer::TimeForHidden() { return hiddenUntilMs_ > 0 && emscripten_get_now() < hiddenUntilMs_; }

bool DomRenderer::Visit(const Element& e, bool parentShown, bool& fresh) {
  const bool shown = parentShown && e.activeSelf();
  auto it = drawn_.find(e.id());
  fresh = it == drawn_.end();
  if (fresh) {
    // Returning before the children are visited postpones the whole subtree. An element that
    // already has a node passes by here and stays up to date even while hidden.
    if (!shown && !TimeForHidden()) {
      hiddenLeft_ = true;
      return false;
    }
    it = drawn_.try_emplace(e.id()).first;
    dom_.call<void>("create", e.id(), static_cast<int>(e.kind()));
  }
  Drawn& d = it->second;  // references into the map survive rehashing
  d.seen = frame_;
  // A new record's serial is 0 and would look current for an element whose serial is also 0, so a
  // fresh node is patched regardless.
  if (fresh || d.stateSerial != e.stateSerial()) {
    Patch(e, d);
    d.stateSerial = e.stateSerial();
  }
  // A child drawn for the first time joins its parent's node, so the order is sent again.
  bool childJoined = false;
  for (const Element* child : e.children()) {
    bool childFresh = false;
    if (Visit(*child, shown, childFresh) && childFresh) childJoined = true;
  }
  if (fresh || childJoined || d.childSerial != e.childSerial()) {
    // One buffer serves all levels of the recursion, so it may be filled only after the children's
    // visits are over. The view passed below points into this memory without copying it and holds
    // only during the call.
    ids_.clear();
    for (const Element* child : e.children())
      if (drawn_.count(child->id())) ids_.push_back(child->id());
    dom_.call<void>("setChildren", e.id(), val(emscripten::typed_memory_view(ids_.size(), ids_.data())));
    d.childSerial = e.childSerial();
    structureChanged_ = true;
  }
  return true;
}

// Compares field by field with the record and sends what differs. A new record holds the defaults
// of Drawn, so a fresh element's field that still equals its default is not sent.
void DomRenderer::Patch(const Element& e, Drawn& d) {
  const Element::Id id = e.id();
  if (d.name != e.name()) {
    d.name = e.name();
    dom_.call<void>("setName", id, d.name);
  }
  if (d.tag != e.tag()) {
    d.tag = e.tag();
    dom_.call<void>("setTag", id, d.tag);
  }
  if (d.style != e.styleClass()) {
    d.style = e.styleClass();
    dom_.call<void>("setStyle", id, d.style);
  }
  if (d.active != e.activeSelf()) {
    d.active = e.activeSelf();
    dom_.call<void>("setShown", id, d.active);
  }
  if (d.interactable != e.interactable()) {
    d.interactable = e.interactable();
    dom_.call<void>("setEnabled", id, d.interactable);
  }
  if (d.text != e.text()) {
    d.text = e.text();
    dom_.call<void>("setText", id, d.text);
  }
  if (d.isOn != e.isOn()) {
    d.isOn = e.isOn();
    dom_.call<void>("setOn", id, d.isOn);
  }
  if (d.value != e.value() || d.minValue != e.minValue() || d.maxValue != e.maxValue()) {
    d.value = e.value();
    d.minValue = e.minValue();
    d.maxValue = e.maxValue();
    dom_.call<void>("setValue", id, d.value, d.minValue, d.maxValue);
  }
  if (d.sprite != e.sprite()) {
    d.sprite = e.sprite();
    dom_.call<void>("setSprite", id, d.sprite);
  }
  if (d.color != e.color()) {
    d.color = e.color();
    dom_.call<void>("setColor", id, d.color.r, d.color.g, d.color.b, d.color.a, d.color == Color::White());
  }
  if (d.position != e.localPosition() || d.scale != e.localScale() || d.rotationZ != e.rotationZ()) {
    d.position = e.localPosition();
    d.scale = e.localScale();
    d.rotationZ = e.rotationZ();
    dom_.call<void>("setPlacement", id, d.position.x, d.position.y, d.scale.x, d.scale.y, d.rotationZ);
  }
  // A changed serial sends the name again even if it is the same. A disabled animator sends an
  // empty name, and enabling it sends the current animation.
  if (d.animationSerial != e.animationSerial() || d.animatorEnabled != e.animatorEnabled()) {
    d.animationSerial = e.animationSerial();
    d.animatorEnabled = e.animatorEnabled();
    dom_.call<void>("play", id, d.animatorEnabled ? e.currentAnimation() : std::string());
  }
}

}  // namespace quorlani::web
